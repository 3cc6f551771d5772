// The numeric host of a URL: any text up to its first NUL.
#include <string>

#include "harness.h"
#include "read/dotted_quad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr uint32_t UNTOUCHED = 0xA5A5A5A5u;
    uint32_t address = UNTOUCHED;
    const int ok = parse_dotted_quad(text.c_str(), &address);
    if (ok == 0) {
        if (address != UNTOUCHED) finding("a refused text changed the address");
        return 0;
    }
    if (ok != 1) finding("result other than 0 or 1");
    // Whatever was read, its plain four-part form reads as the same address.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    const std::string plain = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                              std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    uint32_t again = 0;
    if (parse_dotted_quad(plain.c_str(), &again) != 1 || again != address) {
        finding("\"" + plain + "\" does not read back");
    }
    return 0;
}
