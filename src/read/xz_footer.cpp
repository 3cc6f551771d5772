#include "read/xz_footer.h"

namespace {

constexpr std::size_t FOOTER_SIZE = 12;
constexpr std::size_t PADDING_UNIT = 4;

}  // namespace

bool xz_ends_whole(const unsigned char* tail, std::size_t size) {
    std::size_t end = size;
    while (end > 0 && tail[end - 1] == 0)
        --end;
    // The footer ends with 'Z': every zero after it is padding, which comes in fours.
    if ((size - end) % PADDING_UNIT != 0 || end < FOOTER_SIZE) return false;
    const unsigned char* footer = tail + end - FOOTER_SIZE;
    // Stream flags: a zero byte, then the check type (0 to 15); then the magic "YZ".
    return footer[8] == 0 && footer[9] <= 0x0F && footer[10] == 'Y' && footer[11] == 'Z';
}
