#include "format/pax_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string record(const std::string& key, const std::string& value) {
    // The length counts itself: find the width that fits.
    const std::string body = " " + key + "=" + value + "\n";
    std::size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

TEST(SplitPaxRecords, TakesRecordsInOrder) {
    const std::string data = record("path", "a/b") + record("mtime", "1.5") +
                             record("comment", "x=y\nz") + record("path", "c") + "\0\0"s;
    std::vector<PaxRecord> records;
    ASSERT_TRUE(split_pax_records(data, &records));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].key, "path");
    EXPECT_EQ(records[0].value, "a/b");
    EXPECT_EQ(records[2].key, "comment");
    EXPECT_EQ(records[2].value, "x=y\nz");  // a value may hold '=' and line ends
    EXPECT_EQ(records[3].value, "c");
}

TEST(SplitPaxRecords, ValuesAreBytes) {
    const std::string value = "caf\xc3\xa9\x01\xff";
    const std::string data = record("path", value);  // the records are views into it
    std::vector<PaxRecord> records;
    ASSERT_TRUE(split_pax_records(data, &records));
    EXPECT_EQ(records[0].value, value);
}

TEST(SplitPaxRecords, RefusesDamage) {
    const char* cases[] = {
        "12 path=abc",                 // no line end: the length runs past the data
        "11 path=abc\n",               // one short: the last byte is not the line end
        "9 pathabc\n",                 // no '='
        "7 =abc\n",                    // no key
        "x path=abc\n",                // length not a number
        " 11 path=ab\n",               // blank before the length
        "11path=abc\n",                // no blank after it
        "3 a\n",                       // shorter than its own text
        "99999999999999999999 a=b\n",  // beyond 64 bits
        "0 \n",
    };
    for (const char* text : cases) {
        std::vector<PaxRecord> records;
        EXPECT_FALSE(split_pax_records(text, &records)) << text;
    }
    std::vector<PaxRecord> records;
    EXPECT_FALSE(split_pax_records(record("a", "b") + "\0x"s, &records));  // not only NULs
    EXPECT_TRUE(split_pax_records("", &records));
    EXPECT_TRUE(records.empty());
}

TEST(ParsePaxTime, SecondsAndFraction) {
    const struct {
        const char* text;
        int64_t seconds;
        uint32_t nanoseconds;
    } cases[] = {
        {"0", 0, 0},
        {"1142328413", 1142328413, 0},
        {"1142328413.5", 1142328413, 500000000},
        {"1.123456789123", 1, 123456789},  // beyond nanoseconds: dropped
        {"-1", -1, 0},
        {"-1.25", -2, 750000000},
        {"9223372036854775807", INT64_MAX, 0},
    };
    for (const auto& c : cases) {
        int64_t seconds = 0;
        uint32_t nsec = 0;
        ASSERT_TRUE(parse_pax_time(c.text, &seconds, &nsec)) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
        EXPECT_EQ(nsec, c.nanoseconds) << c.text;
    }
    for (const char* bad :
         {"", "-", "1.", ".5", "1.2.3", "1e9", "+1", " 1", "1x", "9223372036854775808"}) {
        int64_t seconds = 0;
        uint32_t nsec = 0;
        EXPECT_FALSE(parse_pax_time(bad, &seconds, &nsec)) << bad;
    }
}

bool apply(PaxAttributes* attrs, const std::string& key, const std::string& value) {
    return apply_pax_record(PaxRecord{key, value}, attrs);
}

TEST(ApplyPaxRecord, KnownKeysSetAndEmptyValuesClear) {
    PaxAttributes a;
    EXPECT_TRUE(apply(&a, "path", "long/name"));
    EXPECT_TRUE(apply(&a, "linkpath", "target"));
    EXPECT_TRUE(apply(&a, "size", "9663676416"));
    EXPECT_TRUE(apply(&a, "uid", "4294967295"));
    EXPECT_TRUE(apply(&a, "gid", "7"));
    EXPECT_TRUE(apply(&a, "uname", "user"));
    EXPECT_TRUE(apply(&a, "gname", "group"));
    EXPECT_TRUE(apply(&a, "mtime", "5.000000001"));
    EXPECT_TRUE(a.has_path && a.has_link && a.has_size && a.has_uid && a.has_gid && a.has_uname &&
                a.has_gname && a.has_mtime);
    EXPECT_EQ(a.path, "long/name");
    EXPECT_EQ(a.size, 9663676416);
    EXPECT_EQ(a.uid, 4294967295u);
    EXPECT_EQ(a.mtime_nsec, 1u);
    for (const char* key : {"path", "linkpath", "size", "uid", "gid", "uname", "gname", "mtime"}) {
        EXPECT_TRUE(apply(&a, key, "")) << key;
    }
    EXPECT_FALSE(a.has_path || a.has_link || a.has_size || a.has_uid || a.has_gid || a.has_uname ||
                 a.has_gname || a.has_mtime);
}

TEST(ApplyPaxRecord, OtherKeysAreIgnoredWhateverTheirValue) {
    PaxAttributes a;
    for (const char* key : {"comment", "charset", "hdrcharset", "atime", "ctime",
                            "SCHILY.xattr.user.x", "LIBARCHIVE.creationtime", "GNU.sparse.foo"}) {
        EXPECT_TRUE(apply(&a, key, "not a number")) << key;
    }
    EXPECT_FALSE(a.has_path || a.has_size || a.has_mtime || a.sparse.has_map);
}

TEST(ApplyPaxRecord, NumbersThatAreNotOne) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"size", "-1"},
        {"size", "12a"},
        {"size", "1.5"},
        {"size", " 1"},
        {"uid", "4294967296"},
        {"gid", "x"},
        {"mtime", "yesterday"},
        {"GNU.sparse.size", "z"},
        {"GNU.sparse.map", "1,2,3"},
        {"GNU.sparse.map", "1,,2"},
        {"GNU.sparse.numbytes", "5"},  // a length without offset
    };
    for (const auto& c : cases) {
        PaxAttributes a;
        EXPECT_FALSE(apply(&a, c.key, c.value)) << c.key << "=" << c.value;
    }
}

TEST(ApplyPaxRecord, SparseMaps) {
    PaxAttributes old;  // 0.0: offset and length records in turn
    EXPECT_TRUE(apply(&old, "GNU.sparse.size", "1048576"));
    EXPECT_TRUE(apply(&old, "GNU.sparse.numblocks", "2"));
    EXPECT_TRUE(apply(&old, "GNU.sparse.offset", "98304"));
    EXPECT_TRUE(apply(&old, "GNU.sparse.numbytes", "4096"));
    EXPECT_TRUE(apply(&old, "GNU.sparse.offset", "1048576"));
    EXPECT_FALSE(apply(&old, "GNU.sparse.offset", "5"));  // two offsets in a row
    EXPECT_TRUE(apply(&old, "GNU.sparse.numbytes", "0"));
    ASSERT_EQ(old.sparse.map.size(), 2u);
    EXPECT_EQ(old.sparse.map[1].offset, 1048576);
    EXPECT_EQ(old.sparse.real_size, 1048576);
    EXPECT_EQ(old.sparse.count, 2);

    PaxAttributes list;  // 0.1: one map record
    EXPECT_TRUE(apply(&list, "GNU.sparse.map", "98304,4096,696320,4096"));
    EXPECT_TRUE(apply(&list, "GNU.sparse.name", "real/name"));
    ASSERT_EQ(list.sparse.map.size(), 2u);
    EXPECT_EQ(list.sparse.map[1].offset, 696320);
    EXPECT_EQ(list.sparse.map[1].length, 4096);
    EXPECT_EQ(list.sparse.name, "real/name");
    EXPECT_TRUE(apply(&list, "GNU.sparse.map", ""));
    EXPECT_TRUE(list.sparse.map.empty());

    PaxAttributes v1;  // 1.0: the version and real size; the map is in the data
    EXPECT_TRUE(apply(&v1, "GNU.sparse.major", "1"));
    EXPECT_TRUE(apply(&v1, "GNU.sparse.minor", "0"));
    EXPECT_TRUE(apply(&v1, "GNU.sparse.realsize", "77"));
    EXPECT_TRUE(v1.sparse.has_major && v1.sparse.has_minor && v1.sparse.has_real_size);
    EXPECT_EQ(v1.sparse.real_size, 77);
}

}  // namespace
