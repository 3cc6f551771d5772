#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/dumpdir.h"
#include "format/snapshot_file.h"

using namespace std::string_literals;

TEST(Dumpdir, EncodesAndDecodesNamesWithTheirLetters) {
    const std::vector<DumpdirItem> items = {{'Y', "a"}, {'N', "keep"}, {'D', "sub"}};
    const std::string bytes = encode_dumpdir(items);
    EXPECT_EQ(bytes, "Ya\0Nkeep\0Dsub\0\0"s);
    std::vector<DumpdirItem> back;
    // Fill after the ending NUL is no name.
    ASSERT_TRUE(decode_dumpdir(bytes + "\0\0\0"s, &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].kind, 'N');
    EXPECT_EQ(back[1].name, "keep");
    EXPECT_EQ(encode_dumpdir({}), "\0"s);
    EXPECT_TRUE(decode_dumpdir("\0"s, &back));
    EXPECT_TRUE(back.empty());
}

TEST(Dumpdir, RefusesDamagedLists) {
    std::vector<DumpdirItem> out;
    for (const std::string& bad : {"Ya\0"s, "Qa\0\0"s, "Y\0\0"s, "Ya"s, ""s}) {
        EXPECT_FALSE(decode_dumpdir(bad, &out)) << bad;
    }
    EXPECT_TRUE(decode_dumpdir("Rd/old\0Td/new\0\0"s, &out));
    // A cycle of renames: the temporary name is empty.
    ASSERT_TRUE(decode_dumpdir("Xd\0Rd/b\0T\0Rd/a\0Td/b\0R\0Td/a\0\0"s, &out));
    EXPECT_EQ(out.size(), 7u);
    EXPECT_EQ(out[2].name, "");
}

TEST(SnapshotFile, ReadsWhatItWritesAndGnuTarsRecords) {
    // As GNU tar 1.34 writes it (its version in the first line).
    const std::string gnu =
        "GNU tar-1.34-2\n1798939253\000462466058\0"
        "0\0001798939253\000459638977\00065024\00011160647\0d/sub\0Yb\0\0\0"
        "0\0001798939253\000459638977\00065024\00011160646\0d\0Ya\0Dold\0Dsub\0\0\0"s;
    Snapshot snapshot;
    ASSERT_TRUE(parse_snapshot(gnu, &snapshot));
    EXPECT_EQ(snapshot.time, 1798939253);
    EXPECT_EQ(snapshot.time_nsec, 462466058u);
    ASSERT_EQ(snapshot.directories.size(), 2u);
    const SnapshotDirectory& d = snapshot.directories[1];
    EXPECT_EQ(d.name, "d");
    EXPECT_EQ(d.device, 65024u);
    EXPECT_EQ(d.inode, 11160646u);
    EXPECT_EQ(d.mtime_nsec, 459638977u);
    EXPECT_EQ(d.dumpdir, "Ya\0Dold\0Dsub\0\0"s);
    // Written back, only the first line differs.
    const std::string ours = format_snapshot(snapshot);
    EXPECT_EQ(ours.substr(0, 15), SNAPSHOT_FORMAT_LINE);
    EXPECT_EQ(ours.substr(15), gnu.substr(15));
}

TEST(SnapshotFile, RefusesOtherFormatsAndDamage) {
    Snapshot out;
    const std::string good = "GNU tar-1.35-2\n1\0002\0000\0003\0004\0005\0006\0d\0\0\0"s;
    ASSERT_TRUE(parse_snapshot(good, &out));
    for (const std::string& bad : {
             "GNU tar-1.15.90-1\n1 2\n"s,                                  // format 1
             "1798939253\n"s,                                              // format 0
             "GNU tar-1.35-2"s,                                            // no line end
             "GNU tar-1.35-2\n1\0"s,                                       // cut in the time
             "GNU tar-1.35-2\n1\0002000000000\0"s,                         // nanoseconds too many
             "GNU tar-1.35-2\n1\0002\0000\0003\0004\0005\0006\0d\0\0"s,    // record not ended
             "GNU tar-1.35-2\n1\0002\0009\0003\0004\0005\0006\0d\0\0\0"s,  // NFS flag 9
             "GNU tar-1.35-2\n1\0002\0000\0003\0004\0005\0006\0\0\0\0"s,   // no name
             "GNU tar-1.35-2\n1\0002\0000\0003\0004\0005\0x\0d\0\0\0"s,    // inode no number
         }) {
        EXPECT_FALSE(parse_snapshot(bad, &out)) << bad;
    }
}
