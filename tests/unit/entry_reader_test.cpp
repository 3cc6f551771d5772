#include "read/entry_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_source.h"
#include "run_end.h"
#include "tar_builder.h"

namespace {

struct Read {
    std::vector<Entry> entries;
    std::string messages;
    int end_status = -1;  // the status of a fatal end, or -1
};

// Every entry of `archive`, each entry's data skipped as the read driver does.
Read read_entries(const std::string& archive) {
    MemorySource source(archive, 100);
    ReadWindow input(source);
    Messages messages;
    EntryReader reader(input, messages);
    Read out;
    testing::internal::CaptureStderr();
    try {
        Entry entry;
        while (reader.next(&entry)) {
            out.entries.push_back(entry);
            input.skip(static_cast<int64_t>(round_up_to_block(entry.stat.size)));
        }
    } catch (const RunEnded& end) {
        out.end_status = end.status;
    }
    out.messages = testing::internal::GetCapturedStderr();
    return out;
}

// Changes `count` bytes of the first header of `archive` at `offset`, its checksum kept right.
std::string altered(std::string archive, std::size_t offset, const std::string& bytes) {
    archive.replace(offset, bytes.size(), bytes);
    set_checksum(reinterpret_cast<TarHeader*>(archive.data()));
    return archive;
}

std::vector<std::string> paths(const Read& r) {
    std::vector<std::string> out;
    for (const Entry& e : r.entries)
        out.push_back(e.path + (e.link.empty() ? "" : " -> " + e.link));
    return out;
}

TEST(EntryReader, LongRecordsNameTheNextEntryOnly) {
    const std::string long_name(300, 'n');
    const std::string long_link(200, 'l');
    const Read r = read_entries(long_record('L', long_name) + long_record('K', long_link) +
                                tar_entry("short", '2', "", "target") +
                                tar_entry("after", '0', "data") + tar_end());
    EXPECT_EQ(paths(r), (std::vector<std::string>{long_name + " -> " + long_link, "after"}));
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.end_status, -1);
}

TEST(EntryReader, AMultivolumeRecordKeepsTheLongNamesForTheEntryAfterIt) {
    const Read r = read_entries(long_record('L', "carried") + tar_entry("ignored", 'M') +
                                tar_entry("own", '0') + tar_entry("next", '0') + tar_end());
    EXPECT_EQ(paths(r), (std::vector<std::string>{"carried", "carried", "next"}));
}

TEST(EntryReader, ARecordThatBeginsWithNulNamesNothing) {
    const Read r =
        read_entries(long_record('L', std::string("\0x", 2)) + tar_entry("own", '0') + tar_end());
    EXPECT_EQ(paths(r), (std::vector<std::string>{"own"}));
}

TEST(EntryReader, PrefixNameAndTheOldDirectoryRule) {
    const Read r = read_entries(tar_entry("dir/", '0') + tar_end());
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(file_type(r.entries[0].stat.mode), TYPE_DIRECTORY);
}

TEST(EntryReader, EndsAtAZeroBlockOrTheEndOfInput) {
    EXPECT_EQ(
        paths(read_entries(tar_entry("a", '0') + std::string(512, '\0') + tar_entry("b", '0'))),
        (std::vector<std::string>{"a"}));
    EXPECT_EQ(paths(read_entries(tar_entry("a", '0'))), (std::vector<std::string>{"a"}));
    EXPECT_EQ(read_entries("").entries.size(), 0u);
}

TEST(EntryReader, FatalEnds) {
    const std::string entry = tar_entry("a", '0');
    const std::string bad_mode = altered(entry, 100, "x");
    const struct {
        std::string archive;
        std::string message;
    } cases[] = {
        {entry.substr(0, 100), "unexpected end of tar file\n"},
        {bad_mode, "tar: this does not look like a tar file to me\n"},
        {long_record('L', std::string(4097, 'n')), "invalid GNU extension tar header\n"},
        {long_record('L', "name").substr(0, 600), "short read: ././@LongLink\n"},
    };
    for (const auto& c : cases) {
        const Read r = read_entries(c.archive);
        EXPECT_EQ(r.end_status, 1) << c.message;
        EXPECT_EQ(r.messages, c.message);
    }
}

TEST(EntryReader, PrePosixWarningOnce) {
    const std::string no_magic(8, '\0');
    const std::string old_a = altered(tar_entry("a", '0'), 257, no_magic);
    const std::string old_b = altered(tar_entry("b", '0'), 257, no_magic);
    const Read r = read_entries(old_a + old_b + tar_end());
    EXPECT_EQ(paths(r), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.messages, "tar: warning: pre-POSIX tar file!\n");
}

}  // namespace
