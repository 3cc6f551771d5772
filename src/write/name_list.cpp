#include "write/name_list.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::size_t LIST_BUFFER = 64 * 1024;

}  // namespace

int NameList::next(std::string* name) {
    name->clear();
    if (buffer_ == nullptr) buffer_ = std::make_unique<char[]>(LIST_BUFFER);
    for (;;) {
        const char* begin = buffer_.get() + start_;
        const auto* stop = static_cast<const char*>(std::memchr(begin, separator_, end_ - start_));
        if (stop != nullptr) {
            name->append(begin, static_cast<std::size_t>(stop - begin));
            start_ += static_cast<std::size_t>(stop - begin) + 1;
            if (!name->empty()) return 1;
            continue;
        }
        name->append(begin, end_ - start_);
        start_ = end_ = 0;
        if (ended_) return name->empty() ? 0 : 1;
        const long n = platform_read(fd_, buffer_.get(), LIST_BUFFER);
        if (n < 0) {
            ended_ = true;
            return -1;
        }
        if (n == 0) ended_ = true;
        end_ = static_cast<std::size_t>(n);
    }
}
