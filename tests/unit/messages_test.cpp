#include "common/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void capture(void* context, const char* bytes, std::size_t count) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, count);
}

TEST(FormatMessage, ConversionsTakeTheirValues) {
    const MessageArg text[] = {"a.tar", "No such file"};
    EXPECT_EQ(format_message("open failed: %s: %s\n", text, 2),
              "open failed: a.tar: No such file\n");
    const MessageArg number[] = {-3};
    EXPECT_EQ(format_message("inflate error %d\n", number, 1), "inflate error -3\n");
    const MessageArg letters[] = {'k', 'c'};
    EXPECT_EQ(format_message("'%c' does not go with '%c'", letters, 2), "'k' does not go with 'c'");
    EXPECT_EQ(format_message("100%% %s", text, 1), "100% a.tar");
}

TEST(FormatMessage, NeverMalformedByMissingOrOtherValues) {
    EXPECT_EQ(format_message("chdir: %s: %s\n", nullptr, 0), "chdir: : \n");
    const MessageArg number[] = {42};
    EXPECT_EQ(format_message("name %s", number, 1), "name 42");
    const MessageArg text[] = {"x"};
    EXPECT_EQ(format_message("code %d and %d", text, 1), "code x and ");
    EXPECT_EQ(format_message("trailing %", text, 1), "trailing %");
}

TEST(Messages, OneWritePerMessageAndTheStatus) {
    std::vector<std::string> writes;
    Messages messages(capture, &writes);
    messages.say(Msg::http_error, 404);
    messages.report(Action::create_file, "a/b", 2);
    EXPECT_EQ(messages.status(), 0);
    messages.set_failed();
    EXPECT_EQ(messages.status(), 1);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "http error 404!\n");
    EXPECT_EQ(writes[1].rfind("Could not create file \"a/b\": ", 0), 0u);
}

TEST(Messages, AMessageErasesTheProgressLineInTheSameWrite) {
    std::vector<std::string> writes;
    Messages messages(capture, &writes);
    messages.show_progress("12 MiB", 6);
    messages.say(Msg::read_error);
    messages.clear_progress();  // nothing shown any more: nothing written
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "\r\x1b[K12 MiB");
    EXPECT_EQ(writes[1], "\r\x1b[Kread error!\n");
}

}  // namespace
