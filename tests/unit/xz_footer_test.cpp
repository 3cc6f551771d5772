#include "read/xz_footer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream footer: CRC32, backward size, flags (0, check type), "YZ".
const std::string FOOTER("\x11\x22\x33\x44\x01\x00\x00\x00\x00\x04YZ", 12);

bool whole(const std::string& tail) {
    return xz_ends_whole(reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
}

TEST(XzEndsWhole, FooterAndPadding) {
    EXPECT_TRUE(whole(FOOTER));
    EXPECT_TRUE(whole("block bytes" + FOOTER));
    EXPECT_TRUE(whole(FOOTER + std::string(4, '\0')));
    EXPECT_TRUE(whole(FOOTER + std::string(40, '\0')));
    EXPECT_FALSE(whole(FOOTER + std::string(3, '\0')));  // padding comes in fours
    EXPECT_FALSE(whole(FOOTER.substr(0, 11)));           // cut inside the footer
    EXPECT_FALSE(whole(FOOTER.substr(1)));
    EXPECT_FALSE(whole(FOOTER + "x"));
    EXPECT_FALSE(whole(std::string(12, '\0')));
    EXPECT_FALSE(whole(""));
    std::string bad_flags = FOOTER;
    bad_flags[9] = 0x10;
    EXPECT_FALSE(whole(bad_flags));
    bad_flags = FOOTER;
    bad_flags[8] = 1;
    EXPECT_FALSE(whole(bad_flags));
}

}  // namespace
