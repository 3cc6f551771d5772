#include "read/indexed_source.h"

#include <cstring>

#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/gzip_checkpoints.h"
#include "read/xz_blocks.h"

namespace {

constexpr std::size_t SCRATCH_SIZE = 64 * 1024;
constexpr std::size_t END_BYTES = 2 * BLOCK_SIZE;
constexpr std::size_t DECODER_MEMORY_LIMIT = std::size_t{256} << 20;

}  // namespace

long FileStretchSource::read(void* buffer, std::size_t count) {
    if (to_ >= 0 && at_ >= to_) return 0;
    if (to_ >= 0 && static_cast<int64_t>(count) > to_ - at_) {
        count = static_cast<std::size_t>(to_ - at_);
    }
    const long n = platform_read_at(fd_, buffer, count, at_);
    if (n > 0) {
        at_ += n;
        *counter_ += static_cast<uint64_t>(n);
    }
    return n;
}

IndexedSource::IndexedSource(Compression format, std::vector<IndexRun> runs, RunBytesOpener opener,
                             std::function<uint64_t()> origin_count, Messages& messages)
    : format_(format),
      runs_(std::move(runs)),
      opener_(std::move(opener)),
      origin_count_(std::move(origin_count)),
      messages_(messages),
      scratch_(new char[SCRATCH_SIZE]),
      end_left_(END_BYTES) {}

IndexedSource::~IndexedSource() {
    close_run();
}

void IndexedSource::close_run() {
    decoded_.reset();
    raw_.reset();
}

bool IndexedSource::open_run() {
    const IndexRun& run = runs_[run_];
    raw_ = opener_(run_);
    if (raw_ == nullptr) return false;
    at_ = run.point.out;
    stretch_ = 0;
    if (format_ == Compression::none) return true;
    if (format_ == Compression::gzip && has_window(run.point)) {
        decoded_ = std::make_unique<GzipCheckpointSource>(*raw_, run.point, messages_);
#if defined(TAR_WITH_XZ)
    } else if (format_ == Compression::xz && has_window(run.point)) {
        decoded_ = make_xz_block_source(*raw_, run.point, messages_);
#endif
    } else if (format_ == Compression::gzip) {
        decoded_ = std::make_unique<GzipCheckpointSource>(*raw_, messages_, nullptr, 0);
    } else {
        std::unique_ptr<Decoder> decoder =
            make_decoder(format_, DecoderLimits{DECODER_MEMORY_LIMIT});
        if (decoder == nullptr) messages_.fatal(Msg::format_not_built, compression_name(format_));
        decoded_ = std::make_unique<DecodingSource>(*raw_, std::move(decoder), messages_);
    }
    return true;
}

long IndexedSource::read(void* buffer, std::size_t count) {
    if (failed_) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t given = 0;
    // Each pass gives bytes, passes some over, moves to the next stretch or run, or returns.
    while (given < count) {
        if (run_ == runs_.size()) {
            if (report_) {
                messages_.say(Msg::index_bytes_read, origin_count_());
                report_ = false;
            }
            const std::size_t n = count - given < end_left_ ? count - given : end_left_;
            std::memset(out + given, 0, n);
            end_left_ -= n;
            given += n;
            break;
        }
        if (raw_ == nullptr && !open_run()) {
            failed_ = true;
            return given > 0 ? static_cast<long>(given) : -1;
        }
        const IndexRun& run = runs_[run_];
        if (stretch_ == run.stretches.size()) {
            close_run();
            ++run_;
            continue;
        }
        const Stretch& stretch = run.stretches[stretch_];
        if (at_ >= stretch.second) {
            ++stretch_;
            continue;
        }
        ByteSource& source = decoded_ != nullptr ? *decoded_ : *raw_;
        long n = 0;
        if (at_ < stretch.first) {
            const int64_t gap = stretch.first - at_;
            const std::size_t want = gap < static_cast<int64_t>(SCRATCH_SIZE)
                                         ? static_cast<std::size_t>(gap)
                                         : SCRATCH_SIZE;
            n = source.read(scratch_.get(), want);
        } else {
            const int64_t left = stretch.second - at_;
            const std::size_t want = left < static_cast<int64_t>(count - given)
                                         ? static_cast<std::size_t>(left)
                                         : count - given;
            n = source.read(out + given, want);
            if (n > 0) given += static_cast<std::size_t>(n);
        }
        if (n < 0) {
            failed_ = true;
            return given > 0 ? static_cast<long>(given) : -1;
        }
        // The archive ended before the index said: the reader sees a cut archive.
        if (n == 0) return static_cast<long>(given);
        at_ += n;
    }
    return static_cast<long>(given);
}
