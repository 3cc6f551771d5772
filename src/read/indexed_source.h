// The decoded stream of an indexed archive, of only the stretches a run needs: each run of
// the plan decoded from its checkpoint, the bytes between its stretches passed over, and the
// two zero blocks of an archive's end after the last. The entry reader reads it as it reads
// a whole archive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/messages.h"
#include "read/archive_index.h"
#include "read/byte_source.h"
#include "read/index_plan.h"

/// Gives the compressed bytes [in_from, in_to) of run `run` (in_to -1: to the end), asked for
/// in the runs' order.
using RunBytesOpener = std::function<std::unique_ptr<ByteSource>(std::size_t run)>;

class IndexedSource : public ByteSource {
   public:
    /// `origin_count` tells the archive's bytes read so far (from the file or the network).
    IndexedSource(Compression format, std::vector<IndexRun> runs, RunBytesOpener opener,
                  std::function<uint64_t()> origin_count, Messages& messages);
    ~IndexedSource() override;
    IndexedSource(const IndexedSource&) = delete;
    IndexedSource& operator=(const IndexedSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return origin_count_(); }

    /// Says how many of the archive's bytes were read once the last run is done (the
    /// environment's TINYTAR_INDEX_DEBUG, for tests and measurements).
    void report_bytes_read() { report_ = true; }

   private:
    bool open_run();
    void close_run();

    Compression format_;
    std::vector<IndexRun> runs_;
    RunBytesOpener opener_;
    std::function<uint64_t()> origin_count_;
    Messages& messages_;
    std::size_t run_ = 0;              // the run being read
    std::size_t stretch_ = 0;          // its stretch being given out
    int64_t at_ = 0;                   // the decoded offset of the next byte of the run's decoder
    std::unique_ptr<ByteSource> raw_;  // the run's compressed bytes
    std::unique_ptr<ByteSource> decoded_;  // its decoder over them, or nullptr (plain)
    std::unique_ptr<char[]> scratch_;      // bytes passed over land here
    std::size_t end_left_;                 // zero bytes of the end still to give
    bool failed_ = false;
    bool report_ = false;
};

/// The bytes [from, to) of the local file `fd` (to -1: to its end), read by offset.
class FileStretchSource : public ByteSource {
   public:
    FileStretchSource(int fd, int64_t from, int64_t to, uint64_t* counter)
        : fd_(fd), at_(from), to_(to), counter_(counter) {}
    long read(void* buffer, std::size_t count) override;

   private:
    int fd_;
    int64_t at_;
    int64_t to_;
    uint64_t* counter_;  // bytes read, for the run's totals
};
