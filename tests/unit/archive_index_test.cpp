#include "read/archive_index.h"

#include <gtest/gtest.h>

#include <string>

#include "read/index_plan.h"
#include "read/zstd_seek_table.h"

namespace {

ArchiveIndex sample() {
    ArchiveIndex index;
    index.size = 5000;
    index.has_time = true;
    index.time = 1700000000;
    index.time_nsec = 5;
    index.compression = Compression::gzip;
    index.checkpoints.push_back(IndexCheckpoint{});
    index.checkpoints.push_back(IndexCheckpoint{4096, 1000, 3, std::string("w\n\0x", 4)});
    index.checkpoints.push_back(IndexCheckpoint{9000, 2500, 0, ""});
    index.entries.push_back(IndexEntry{0, 512, 100, 1024, '0', "a b%c", ""});
    index.entries.push_back(IndexEntry{1024, 1536, 0, 1536, '1', "dir/\n", "a b%c"});
    index.entries.push_back(IndexEntry{1536, 2048, 8000, 10240, '\0', "big", ""});
    return index;
}

TEST(ArchiveIndex, FormatsAndParsesBack) {
    const ArchiveIndex index = sample();
    const std::string text = format_archive_index(index);
    EXPECT_EQ(text.substr(0, 21), "tinytar-index 2\nhead ");
    EXPECT_NE(text.find("entry 0 512 100 1024 0 a%20b%25c\n"), std::string::npos);
    EXPECT_NE(text.find("entry 1536 2048 8000 10240 %00 big\n"), std::string::npos);
    ArchiveIndex back;
    ASSERT_TRUE(parse_archive_index(text, &back));
    EXPECT_EQ(back.size, 5000);
    EXPECT_EQ(back.time, 1700000000);
    EXPECT_EQ(back.time_nsec, 5u);
    EXPECT_EQ(back.compression, Compression::gzip);
    ASSERT_EQ(back.checkpoints.size(), 3u);
    EXPECT_EQ(back.checkpoints[1].window, std::string("w\n\0x", 4));
    EXPECT_EQ(back.checkpoints[1].bits, 3);
    ASSERT_EQ(back.entries.size(), 3u);
    EXPECT_EQ(back.entries[1].name, "dir/\n");
    EXPECT_EQ(back.entries[1].link, "a b%c");
    EXPECT_EQ(back.entries[2].type, '\0');
}

TEST(ArchiveIndex, HeadComesFirstAndWindowsAfterIt) {
    const std::string text = format_archive_index(sample());
    const int64_t head = archive_index_head_length(text);
    ASSERT_GT(head, 0);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(head) - 5, 5), "\nend\n");
    EXPECT_EQ(text.substr(static_cast<std::size_t>(head)), std::string("w\n\0x", 4));
    EXPECT_NE(text.find("checkpoint 4096 1000 3 0 4\n"), std::string::npos);
    // The head alone: the window is left to be read from its place.
    ArchiveIndex back;
    ASSERT_TRUE(parse_archive_index(text.substr(0, static_cast<std::size_t>(head)), &back));
    EXPECT_TRUE(back.checkpoints[1].window.empty());
    EXPECT_EQ(back.checkpoints[1].window_at, 0);
    EXPECT_EQ(back.checkpoints[1].window_size, 4);
    EXPECT_TRUE(has_window(back.checkpoints[1]));
    EXPECT_FALSE(has_window(back.checkpoints[2]));
    // What the first bytes tell.
    EXPECT_EQ(archive_index_head_length(text.substr(0, 18)), -1);
    EXPECT_EQ(archive_index_head_length("tinytar-index 1\nsize 1\n"), 0);
    EXPECT_EQ(archive_index_head_length("<html>"), -1);
}

TEST(ArchiveIndex, ReadsTheFirstVersion) {
    const std::string text = std::string(
        "tinytar-index 1\nsize 5000\ntime 1700000000.000000005\n"
        "compression gzip\ncheckpoint 0 0 0 0\n"
        "checkpoint 4096 1000 3 4\nw\n\0x\n"
        "entry 0 512 100 1024 0 a%20b%25c\nend\n",
        155);
    ArchiveIndex back;
    ASSERT_TRUE(parse_archive_index(text, &back));
    ASSERT_EQ(back.checkpoints.size(), 2u);
    EXPECT_EQ(back.checkpoints[1].window, std::string("w\n\0x", 4));
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].name, "a b%c");
    EXPECT_FALSE(parse_archive_index(text.substr(0, 100), &back));
}

TEST(ArchiveIndex, RefusesWhatItDoesNotWrite) {
    const std::string good = format_archive_index(sample());
    // The text with one change, its head line made to tell the head's new length (so that
    // each case is refused for what it changes).
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        const std::size_t line = text.find("\nhead ");
        const std::size_t end = text.find("\nend\n");
        if (line == std::string::npos || end == std::string::npos) return text;
        const std::size_t number = line + 6;
        const std::size_t number_end = text.find('\n', number);
        const std::size_t rest = end + 5 - (number_end - number);
        std::size_t length = rest + 1;
        while (std::to_string(length).size() != length - rest)
            ++length;
        text.replace(number, number_end - number, std::to_string(length));
        return text;
    };
    const auto raw = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string cases[] = {
        "",
        replaced("tinytar-index 2", "tinytar-index 3"),
        raw("\nhead ", "\nhead 1"),  // another length than the head's
        raw("\nhead ", "\nheap "),
        replaced("end\n", ""),
        replaced("compression gzip", "compression brotli"),
        replaced("checkpoint 0 0 0 0 0", "checkpoint 1 0 0 0 0"),  // no start at 0
        replaced("checkpoint 9000 2500", "checkpoint 4000 2500"),  // out of order
        replaced("checkpoint 4096 1000 3", "checkpoint 4096 1000 9"),
        replaced("checkpoint 4096 1000 3 0 4", "checkpoint 4096 1000 3 0 4 4"),
        replaced("checkpoint 4096 1000 3 0 4", "checkpoint 4096 1000 3 -1 4"),
        replaced("entry 1024 1536", "entry 1024 1000"),  // data before header
        replaced("a%20b%25c\n", "a%2\n"),
        replaced("size 5000", "size 5x"),
        replaced("size 5000", "colour blue"),
    };
    for (const std::string& text : cases) {
        ArchiveIndex index;
        EXPECT_FALSE(parse_archive_index(text, &index)) << text.substr(0, 120);
    }
    ArchiveIndex index;
    EXPECT_TRUE(parse_archive_index(replaced("size 5000", "size 5001"), &index));
}

TEST(ArchiveIndex, KnowsItsFirstBytes) {
    EXPECT_TRUE(may_begin_archive_index(""));
    EXPECT_TRUE(may_begin_archive_index("tinytar-in"));
    EXPECT_TRUE(may_begin_archive_index(format_archive_index(sample())));
    EXPECT_FALSE(may_begin_archive_index("<html>"));
    EXPECT_FALSE(may_begin_archive_index("tinytar-index 10\n"));
}

TEST(ArchiveIndex, CheckpointBeforeAnOffset) {
    const ArchiveIndex index = sample();
    EXPECT_EQ(checkpoint_before(index, 0).out, 0);
    EXPECT_EQ(checkpoint_before(index, 4095).out, 0);
    EXPECT_EQ(checkpoint_before(index, 4096).out, 4096);
    EXPECT_EQ(checkpoint_before(index, 8999).out, 4096);
    EXPECT_EQ(checkpoint_before(index, 1 << 30).out, 9000);
}

TEST(ArchiveIndex, NamesBesideTheArchive) {
    EXPECT_EQ(default_index_name("dir/a.tar.gz"), "dir/a.tar.gz.index");
    EXPECT_EQ(default_index_name("http://h/x/a.tgz?v=1"), "a.tgz.index");
    EXPECT_EQ(default_index_name("https://h/x/"), "archive.index");
    EXPECT_EQ(default_index_name("http://h"), "archive.index");
    EXPECT_EQ(remote_index_url("http://h/a.tar"), "http://h/a.tar.index");
    EXPECT_EQ(remote_index_url("http://h/a.tar?k=v"), "http://h/a.tar.index?k=v");
}

TEST(ArchiveIndex, HttpDates) {
    int64_t seconds = 0;
    ASSERT_TRUE(parse_http_date("Tue, 14 Nov 2023 22:13:20 GMT", &seconds));
    EXPECT_EQ(seconds, 1700000000);
    ASSERT_TRUE(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT", &seconds));
    EXPECT_EQ(seconds, 0);
    ASSERT_TRUE(parse_http_date("Tue, 29 Feb 2000 12:00:00 GMT", &seconds));
    EXPECT_EQ(seconds, 951825600);
    EXPECT_FALSE(parse_http_date("Tuesday, 14-Nov-23 22:13:20 GMT", &seconds));
    EXPECT_FALSE(parse_http_date("Tue, 14 Foo 2023 22:13:20 GMT", &seconds));
    EXPECT_FALSE(parse_http_date("Tue, 14 Nov 2023 22:13:20 CET", &seconds));
}

std::string le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A seek table of frames (compressed, decoded), with checksums or not.
std::string seek_table(const std::vector<std::pair<uint32_t, uint32_t>>& frames, bool checksums) {
    std::string entries;
    for (const auto& [compressed, decoded] : frames) {
        entries += le32(compressed) + le32(decoded) + (checksums ? le32(0xDEADBEEF) : "");
    }
    const std::string footer = le32(static_cast<uint32_t>(frames.size())) +
                               std::string(1, checksums ? '\x80' : '\0') + le32(0x8F92EAB1);
    return le32(0x184D2A5E) + le32(static_cast<uint32_t>(entries.size() + footer.size())) +
           entries + footer;
}

TEST(ZstdSeekTable, ListsTheFramesThatFillTheFileBeforeIt) {
    for (const bool checksums : {false, true}) {
        const std::string table = seek_table({{100, 4000}, {50, 3000}, {70, 10}}, checksums);
        const std::string footer = table.substr(table.size() - ZSTD_SEEK_FOOTER);
        EXPECT_EQ(zstd_seek_table_length(footer), static_cast<int64_t>(table.size()));
        std::vector<std::pair<int64_t, int64_t>> starts;
        int64_t decoded = 0;
        const auto size = static_cast<int64_t>(220 + table.size());
        ASSERT_TRUE(parse_zstd_seek_table(table, size, &starts, &decoded));
        EXPECT_EQ(starts,
                  (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {100, 4000}, {150, 7000}}));
        EXPECT_EQ(decoded, 7010);
        // Frames that do not add up to the table's place, a bad magic, a cut table.
        EXPECT_FALSE(parse_zstd_seek_table(table, size + 1, &starts, &decoded));
        std::string bad = table;
        bad[0] = 'x';
        EXPECT_FALSE(parse_zstd_seek_table(bad, size, &starts, &decoded));
        EXPECT_FALSE(parse_zstd_seek_table(table.substr(1), size, &starts, &decoded));
    }
    EXPECT_EQ(zstd_seek_table_length(std::string(9, '\0')), -1);
    std::string reserved = seek_table({{100, 1}}, false);
    reserved[reserved.size() - 5] = 0x04;  // a reserved bit
    EXPECT_EQ(zstd_seek_table_length(reserved.substr(reserved.size() - 9)), -1);
}

TEST(IndexPlan, JoinsStretchesAndStartsAtCheckpoints) {
    ArchiveIndex index = sample();
    // Two stretches after the last checkpoint: one run from it.
    std::vector<IndexRun> runs = plan_index_runs(index, {{10240, 10752}, {9500, 9600}}, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].point.out, 9000);
    EXPECT_EQ(runs[0].in_from, 2500);
    EXPECT_EQ(runs[0].in_to, 5000);  // no checkpoint after: to the end
    ASSERT_EQ(runs[0].stretches.size(), 2u);

    // A window's run starts a byte early for its bits, where the run before it ends (at the
    // checkpoint's bytes): they overlap, and one decoder goes on through both; the stretch
    // after the last checkpoint starts a run of its own there.
    runs = plan_index_runs(index, {{100, 200}, {150, 300}, {5000, 5100}, {9100, 9200}}, 0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].stretches, (std::vector<Stretch>{{100, 300}, {5000, 5100}}));
    EXPECT_EQ(runs[0].in_to, 2500);
    EXPECT_EQ(runs[1].point.out, 9000);
    EXPECT_EQ(runs[1].in_from, 2500);
    runs = plan_index_runs(index, {{5000, 5100}}, 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].in_from, 999);
    EXPECT_EQ(runs[0].in_to, 2500);
    // A gap of compressed bytes smaller than asked: decoded through in one run.
    runs = plan_index_runs(index, {{100, 200}, {5000, 5100}}, 100000);
    ASSERT_EQ(runs.size(), 1u);

    index.compression = Compression::none;
    runs = plan_index_runs(index, {{0, 512}, {1024, 1536}, {100000, 100512}}, 1000);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].in_from, 0);
    EXPECT_EQ(runs[0].in_to, 1536);
    EXPECT_EQ(runs[1].in_from, 100000);
    EXPECT_EQ(runs[1].point.out, 100000);
}

}  // namespace
