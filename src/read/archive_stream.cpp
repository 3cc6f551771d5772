#include "read/archive_stream.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/file_source.h"
#include "read/open_source.h"
#include "read/parallel_gzip_source.h"
#include "read/parallel_source.h"
#include "read/url.h"
#include "read/xz_footer.h"

namespace {

// What a decoder may take: xz's dictionary, zstd's window (xz -9 needs 65 MiB, zstd's
// longest window without --long 8 MiB, and its own limit 128 MiB).
constexpr std::size_t DECODER_MEMORY_LIMIT = std::size_t{256} << 20;

// The read-ahead thread keeps a few buffers, which the reader takes as they are (lent, not
// copied): large enough that handing one over is rare (with buffers of 32 KiB, `-O` of a
// fast zstd stream to /dev/null took twice as long as in one thread; with these, within a
// tenth), small enough to stay in the processor's cache.
constexpr std::size_t READ_AHEAD_SLOT = 256 * 1024;
constexpr std::size_t READ_AHEAD_SLOTS = 4;

// The format of an archive that begins with `prefix` (at most a block of it). A block that
// is a ustar header (its magic and checksum right) is no compressed stream, whatever its
// first bytes say; a checksum alone is not enough: the first block of a compressed stream
// can sum to the number its chksum field holds.
Compression input_format(const std::string& prefix) {
    const auto* header = reinterpret_cast<const TarHeader*>(prefix.data());
    if (prefix.size() == BLOCK_SIZE && magic_is_ustar(header) && checksum_matches(header)) {
        return Compression::none;
    }
    return detect_compression(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
}

// The threaded inflater of one gzip member takes pieces of this many compressed bytes. It
// is not used by default: measured on the benchmark's tree (15 processors, tmpfs), it is
// slower than ISA-L in one thread. ISA-L takes over a piece only once its window is known,
// and in a tar of source files the window symbols never vanish (the zeros of the headers'
// padding, and the text every file repeats, are copied on from the unknown window piece
// after piece), so most output comes from this program's decoder, at a fifth of ISA-L's
// speed a core, as two-byte symbols whose pages are new: some three times the processor
// time of one ISA-L thread, which the writers then lack. So a gzip file is inflated in one
// thread.
// TAR_PARALLEL_GZIP_PIECE (bytes; not documented, for tests and measurements) turns it on
// with pieces of that size, for files of at least twice that.
constexpr std::size_t GZIP_PIECE = std::size_t{1} << 20;
constexpr int64_t GZIP_PARALLEL_FROM = std::numeric_limits<int64_t>::max();

// How the threads share a gzip `raw`, or nullopt where one thread inflates it: a stream, a
// small file, a run with fewer than two decoder threads.
std::optional<ParallelGzipSettings> gzip_sharing(ByteSource& raw, int threads) {
    if (threads < 2 || raw.file_position() < 0) return std::nullopt;
    ParallelGzipSettings settings;
    settings.workers = threads;
    settings.piece_bytes = GZIP_PIECE;
    int64_t from = GZIP_PARALLEL_FROM;
    if (const char* piece = std::getenv("TAR_PARALLEL_GZIP_PIECE")) {
        const long long bytes = std::atoll(piece);
        if (bytes >= 4096) {
            settings.piece_bytes = static_cast<std::size_t>(bytes);
            from = 2 * bytes;
        }
    }
    if (platform_regular_file_size(raw.descriptor()) < from) return std::nullopt;
    return settings;
}

// The threads an xz decoder of `raw` may take: several only for a local file that ends as a
// whole stream, since a cut or damaged block gives out less in the threaded decoder.
int xz_threads(ByteSource& raw, int wanted) {
    if (wanted <= 1 || raw.file_position() < 0) return 1;
    const int64_t size = platform_regular_file_size(raw.descriptor());
    unsigned char tail[XZ_TAIL_SIZE];
    const std::size_t count =
        size < static_cast<int64_t>(sizeof tail) ? static_cast<std::size_t>(size) : sizeof tail;
    if (size <= 0 ||
        platform_read_at(raw.descriptor(), tail, count, size - static_cast<int64_t>(count)) !=
            static_cast<long>(count)) {
        return 1;
    }
    return xz_ends_whole(tail, count) ? wanted : 1;
}
// Below this many bytes of input a bzip2 or zstd stream is decoded in one thread: it holds
// a few blocks or frames at most, and the workers would cost more than they bring.
constexpr int64_t PARALLEL_MIN = int64_t{1} << 20;

// The threads a bzip2 or zstd decoder of `raw` may take: several for a stream of unknown
// size or of PARALLEL_MIN bytes or more. TAR_TEST_PARALLEL_MIN (bytes) lowers the size, so
// that the tests can compare both decoders on small inputs.
int parallel_threads(const ByteSource& raw, int wanted) {
    if (wanted <= 1) return 1;
    int64_t least = PARALLEL_MIN;
    const char* test_least = std::getenv("TAR_TEST_PARALLEL_MIN");
    if (test_least != nullptr) least = std::strtoll(test_least, nullptr, 10);
    const int64_t size = raw.origin_size();
    return size >= 0 && size < least ? 1 : wanted;
}

// zstd frames decode at over 1 GB/s a core: two workers keep ahead of the reader, and
// more only cost (pzstd's frames of the benchmark's tree, `-O` to /dev/null: 0.08 s in one
// thread and with two workers, 0.10 s with seven, 0.12 s with fourteen; extracting it
// no faster with more).
constexpr int ZSTD_MOST_WORKERS = 2;

// The bytes read first where the first block is all zeros: enough for an ISO 9660 image's
// identifier.
constexpr std::size_t ISO9660_PREFIX = ISO9660_MAGIC_OFFSET + 5;

// A source owned elsewhere, handed to the read-ahead thread.
class Borrowed : public ByteSource {
   public:
    explicit Borrowed(ByteSource& source) : source_(source) {}
    long read(void* buffer, std::size_t count) override { return source_.read(buffer, count); }
    bool finish() override { return source_.finish(); }
    bool explain_failure(uint64_t limit) override { return source_.explain_failure(limit); }
    uint64_t origin_bytes() const override { return source_.origin_bytes(); }
    int64_t origin_size() const override { return source_.origin_size(); }
    int descriptor() const override { return source_.descriptor(); }

   private:
    ByteSource& source_;
};

}  // namespace

ArchiveStream::ArchiveStream(const ArchiveStreamSettings& settings, Messages& messages) {
    owner_entry_.set(messages.thread_owners(), this);
    const bool network = url_scheme(settings.archive_name.c_str()) != UrlScheme::none;
    if (network) {
        auto remote = open_remote_archive(settings.archive_name, settings.fetch, messages);
        remote_ = remote.get();
        raw_ = std::move(remote);
    } else {
        raw_ = open_archive_source(settings.archive_name, settings.fetch, messages);
    }
    reopenable_ = !network && settings.archive_name != "-" && raw_->origin_size() >= 0;
    if (!settings.compress_program.empty()) {
        if (network) messages.fatal(Msg::program_needs_file, settings.archive_name);
        start_program(settings.compress_program, messages);
    }
    stack(settings, network, messages);
}

// -I PROG: the program reads the archive, and the entries are read from what it writes.
void ArchiveStream::start_program(const std::string& command, Messages& messages) {
    int ends[2] = {-1, -1};
    if (platform_pipe(ends) != 0) {
        messages.fatal(Msg::program_not_started, command, platform_error_text(platform_error()));
    }
    program_ =
        std::make_unique<FilterProgram>(command, true, raw_->descriptor(), ends[1], messages);
    (void)platform_close(ends[1]);  // the program's end: only it writes there
    program_input_ = std::move(raw_);
    raw_ = std::make_unique<FileSource>(ends[0]);
    reopenable_ = false;
}

ArchiveStream::ArchiveStream(std::unique_ptr<ByteSource> raw, bool read_ahead, Messages& messages)
    : raw_(std::move(raw)) {
    owner_entry_.set(messages.thread_owners(), this);
    ArchiveStreamSettings settings;
    settings.read_ahead = read_ahead;
    stack(settings, false, messages);
}

void ArchiveStream::stop_threads() {
    // Without the read-ahead thread the run may end inside a read of the stack, which is
    // left as it is then. With it, the reader reads only that thread's slots: the thread
    // goes first (it reads from what is below it), then the rest, each part joining its
    // threads as it goes; nothing reads from the stack after this.
    if (ahead_ == nullptr) return;
    top_ = nullptr;
    ahead_.reset();
    decoded_.reset();
    start_.reset();
    remote_ = nullptr;
    raw_.reset();
    program_input_.reset();
}

bool ArchiveStream::use_ranges(const ArchiveStreamSettings& settings, bool plain,
                               Messages& messages) {
    if (remote_ == nullptr || !remote_->file().ranges_usable()) return false;
    if (plain && settings.may_hop) {
        remote_->allow_hops();
        return true;
    }
    if (settings.connections > 1 && remote_->file().size >= ParallelSource::MIN_FILE_SIZE) {
        std::unique_ptr<ResumingSource> first(remote_);
        (void)raw_.release();
        remote_ = nullptr;
        raw_ = std::make_unique<ParallelSource>(std::move(first), settings.connections, messages);
    }
    return false;
}

void ArchiveStream::refuse_foreign(Messages& messages) {
    const std::string& prefix = start_->prefix();
    const auto* bytes = reinterpret_cast<const unsigned char*>(prefix.data());
    if (prefix.empty()) messages.fatal(Msg::not_tar_input, "empty input");
    if (is_iso9660(bytes, prefix.size())) messages.fatal(Msg::not_tar_input, "ISO 9660 image");
    // A block that is a tar header (the ustar magic, or an old tar's right checksum) is a
    // tar, whatever its first bytes.
    const auto* header = reinterpret_cast<const TarHeader*>(prefix.data());
    if (prefix.size() >= BLOCK_SIZE && (magic_is_ustar(header) || checksum_matches(header))) {
        return;
    }
    if (prefix.size() >= 4 && prefix.compare(0, 2, "PK") == 0 &&
        (prefix.compare(2, 2, "\x03\x04") == 0 || prefix.compare(2, 2, "\x05\x06") == 0 ||
         prefix.compare(2, 2, "\x07\x08") == 0)) {
        zip_ = true;
        return;
    }
    const char* name = foreign_format_name(bytes, prefix.size());
    if (name != nullptr) messages.fatal(Msg::not_tar_input, name);
}

void ArchiveStream::stack(const ArchiveStreamSettings& settings, bool network, Messages& messages) {
    const bool read_ahead = settings.read_ahead;
    const int decoder_threads = settings.decoder_threads;
    bool failed = false;
    std::string prefix = read_prefix(*raw_, BLOCK_SIZE, &failed);
    if (failed) messages.fatal(Msg::unexpected_end_of_tar);
    // An ISO 9660 image begins with 32 KiB of zeros, which read as a tar's end: its
    // identifier after them tells.
    if (prefix.size() == BLOCK_SIZE && prefix.find_first_not_of('\0') == std::string::npos) {
        prefix += read_prefix(*raw_, ISO9660_PREFIX - BLOCK_SIZE, &failed);
        if (failed) messages.fatal(Msg::unexpected_end_of_tar);
    }
    const Compression format = input_format(prefix);
    start_ = std::make_unique<PrefixedSource>(*raw_, std::move(prefix));
    // A program that wrote nothing says why before the input is judged.
    if (program_ != nullptr && start_->prefix().empty() && !program_->finish()) {
        messages.end_run();
    }
    if (format == Compression::none) refuse_foreign(messages);
    std::unique_ptr<Decoder> decoder;
    if (format != Compression::none) {
        int threads = 1;
        const int slow_threads = settings.slow_decoder_threads;
        if (format == Compression::xz) threads = xz_threads(*raw_, slow_threads);
        if (format == Compression::bzip2) threads = parallel_threads(*raw_, slow_threads);
        if (format == Compression::zstd) {
            threads = std::min(parallel_threads(*raw_, decoder_threads), ZSTD_MOST_WORKERS);
        }
        decoder = make_decoder(format, DecoderLimits{DECODER_MEMORY_LIMIT, threads});
        if (decoder == nullptr) messages.fatal(Msg::format_not_built, compression_name(format));
    }

    // Ranges are used once nothing can end the run here: the connections' threads start then.
    const bool hopping = use_ranges(settings, format == Compression::none, messages);
    if (raw_.get() != &start_->inner()) {
        start_ = std::make_unique<PrefixedSource>(*raw_, std::string(start_->prefix()));
    }
    // A decoder, and a network source, work in a thread of their own while entries are
    // parsed and written; a plain file keeps its seeks and kernel copies. A source that hops
    // is asked by the reader itself where to go next.
    const bool threaded = (decoder != nullptr || (network && !hopping)) && read_ahead;
    if (threaded)
        ahead_ = std::make_unique<ThreadedSource>(messages, READ_AHEAD_SLOT, READ_AHEAD_SLOTS);
    top_ = start_.get();
    if (decoder != nullptr) {
        Messages& inner = threaded ? ahead_->inner_messages() : messages;
        // The threads read the file by offset from its start: only a file read from there.
        const std::optional<ParallelGzipSettings> sharing =
            format == Compression::gzip && start_->file_position() == 0
                ? gzip_sharing(*raw_, decoder_threads)
                : std::nullopt;
        if (sharing) {
            decoded_ = std::make_unique<ParallelGzipSource>(
                *start_, raw_->descriptor(), platform_regular_file_size(raw_->descriptor()),
                *sharing, inner);
        } else {
            decoded_ = std::make_unique<DecodingSource>(*start_, std::move(decoder), inner);
        }
        top_ = decoded_.get();
    }
    if (threaded) {
        // The download's own messages (time-outs, resumed requests) now come from the thread.
        if (network) raw_->use_messages(ahead_->inner_messages());
        ahead_->start(decoded_ != nullptr ? std::move(decoded_)
                                          : std::make_unique<Borrowed>(*start_));
        top_ = ahead_.get();
    }
}
