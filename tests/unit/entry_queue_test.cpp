// The queue between the walk and the archive: whatever its bounds and readers, the archive
// is the one that writing each entry at once gives; a file that ends before the size of its
// stat, read ahead or not, is padded with zeros and reported as it would have been.
#include "write/entry_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run_end.h"
#include "scratch_dir.h"

namespace {

// Hands what a walk finds to a queue.
class QueueVisitor : public WalkVisitor {
   public:
    explicit QueueVisitor(EntryQueue& queue) : queue_(queue) {}
    bool excluded(const char*) override { return false; }
    void visit(const ObjectRef& object, const EntryStat& stat, WalkKind kind) override {
        if (on_visit) on_visit(object);
        queue_.add(object, stat, kind);
    }
    // Runs for each object after its stat, before the queue takes it.
    std::function<void(const ObjectRef&)> on_visit;
    void before_report() override { queue_.write_all(); }

   private:
    EntryQueue& queue_;
};

struct QueueCase {
    const char* label;
    int readers;  // -1: no file read-ahead
    QueueLimits limits;
    std::size_t pool_files;
    std::size_t pool_bytes;
};

class EntryQueueTest : public ScratchDirTest, public testing::WithParamInterface<QueueCase> {
   protected:
    // Archives the directory "t" into `archive` the way `c` says; runs `between` once every
    // object was taken, before the entries are written.
    void archive(const QueueCase& c, const std::string& archive, bool gzip = false,
                 const std::function<void()>& between = nullptr,
                 const std::function<void(const ObjectRef&)>& on_visit = nullptr) {
        const int fd = platform_create_archive(archive.c_str());
        ArchiveOutput output(fd, archive, messages);
        if (gzip) {
            ASSERT_TRUE(output.compress(EncoderSettings{Compression::gzip, -1, 2}));
        }
        Lister lister(0, 1);
        OwnerNames owners(OwnerOverride{}, OwnerOverride{}, false);
        CreateContext context{messages, output, lister, owners, {}};
        std::unique_ptr<FileReadAhead> pool;
        if (c.readers >= 0) {
            pool = std::make_unique<FileReadAhead>(c.readers, c.pool_files, c.pool_bytes);
            context.read_ahead = pool.get();
        }
        EntryQueue queue(context, c.limits);
        QueueVisitor visitor(queue);
        visitor.on_visit = on_visit;
        EntryStat root;
        ASSERT_EQ(platform_stat("t", &root), 0);
        queue.add(ObjectRef{nullptr, "t", "t", "t"}, root, WalkKind::directory);
        EXPECT_EQ(walk_tree("t", "t", root, visitor, WalkOptions{false, true, 64}, messages), 0);
        if (between) between();
        queue.write_all();
        output.close_archive();
    }
    Messages messages;
};

TEST_P(EntryQueueTest, SameArchiveAsWritingEachEntryAtOnce) {
    for (int i = 0; i < 60; ++i)
        write_file("t/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
                   std::string(static_cast<std::size_t>(i * 151 % 3000), static_cast<char>(i)));
    write_file("t/large", std::string(600 * 1024, 'L'));  // copied inside the kernel
    write_file("t/d1/empty", "");
    std::filesystem::create_symlink("large", "t/link");
    std::filesystem::create_hard_link("t/d0/f3", "t/d2/second");
    const QueueCase at_once{"at_once", -1, QueueLimits(), 1, 1};
    for (const bool gzip : {false, true}) {
        archive(at_once, "expected", gzip);
        archive(GetParam(), "got", gzip);
        EXPECT_EQ(read_file("got"), read_file("expected")) << (gzip ? "gzip" : "plain");
    }
}

TEST_P(EntryQueueTest, FileShorterThanItsStatIsPaddedAndReported) {
    const QueueCase& c = GetParam();
    if (c.readers < 0) GTEST_SKIP() << "written at once: nothing comes between";
    // Larger than any read ahead, it ends early whatever the timing; a small one does when
    // no reader can have read it before it shrank (reads happen when taken).
    std::vector<std::size_t> sizes{600 * 1024};
    if (c.readers == 0) sizes.push_back(50);
    for (const std::size_t size : sizes) {
        write_file("t/a", "a");
        write_file("t/b", std::string(size, 'b'));
        testing::internal::CaptureStderr();
        // Compressed: no kernel copy, every file is read.
        archive(c, "got", true, [] { std::filesystem::resize_file("t/b", 10); });
        // What a reader had read before it shrank is archived as read: the count missing
        // depends on the timing, the report does not.
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string head = "tar: t/b: File shrank by ";
        const std::string tail = " bytes; padding with zeros\n";
        ASSERT_GT(said.size(), head.size() + tail.size()) << said;
        ASSERT_EQ(said.compare(0, head.size(), head), 0) << said;
        ASSERT_EQ(said.compare(said.size() - tail.size(), tail.size(), tail), 0) << said;
        const uint64_t missing =
            std::stoull(said.substr(head.size(), said.size() - head.size() - tail.size()));
        EXPECT_GT(missing, 0u) << said;
        EXPECT_LE(missing, size - 10) << said;
        EXPECT_EQ(messages.status(), 1);
    }
}

TEST_P(EntryQueueTest, FileReplacedAfterItsStatIsReportedAsAtOnce) {
    write_file("t/a", "a");
    const auto archive_with_swap = [&](const QueueCase& c, const std::string& name) {
        write_file("t/b", "bbb");
        write_file("t/c", "c");
        testing::internal::CaptureStderr();
        // A directory takes the file's place between its stat and its opening.
        archive(c, name, false, nullptr, [](const ObjectRef& object) {
            if (std::string(object.path) != "t/b") return;
            std::filesystem::remove("t/b");
            std::filesystem::create_directory("t/b");
        });
        std::filesystem::remove("t/b");
        return testing::internal::GetCapturedStderr();
    };
    const std::string expected = archive_with_swap({"at_once", -1, QueueLimits(), 1, 1}, "e");
    EXPECT_NE(expected.find("t/b"), std::string::npos) << expected;
    EXPECT_EQ(archive_with_swap(GetParam(), "got"), expected);
    EXPECT_EQ(read_file("got"), read_file("e"));
}

// Tiny bounds make every limit bite: one entry held, one open file, reads of a few bytes
// with the writer reading the rest.
INSTANTIATE_TEST_SUITE_P(
    Bounds, EntryQueueTest,
    testing::Values(QueueCase{"at_once", -1, QueueLimits(), 1, 1},
                    QueueCase{"defaults", 2, QueueLimits(), 64, 2 * 1024 * 1024},
                    QueueCase{"tiny_reads_in_the_writer", 0, QueueLimits{1, 1, 100}, 1, 100},
                    QueueCase{"tiny_with_readers", 3, QueueLimits{2, 1, 700}, 3, 1000},
                    QueueCase{"many_held_few_bytes", 2, QueueLimits{500, 50, 4096}, 64, 8192}),
    [](const testing::TestParamInfo<QueueCase>& param) { return std::string(param.param.label); });

}  // namespace
