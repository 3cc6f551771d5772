#include "read/archive_stream.h"

#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/file_source.h"
#include "read/open_source.h"
#include "read/url.h"

namespace {

// What a decoder may take: xz's dictionary, zstd's window (xz -9 needs 65 MiB, zstd's
// longest window without --long 8 MiB, and its own limit 128 MiB).
constexpr std::size_t DECODER_MEMORY_LIMIT = std::size_t{256} << 20;

// The read-ahead thread keeps a few small buffers: enough to keep both threads busy.
constexpr std::size_t READ_AHEAD_SLOT = 32 * 1024;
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

ArchiveStream::ArchiveStream(const RunOptions& options, Messages& messages) {
    const bool network = url_scheme(options.archive_name.c_str()) != UrlScheme::none;
    raw_ = open_archive_source(options.archive_name, options.ca_file, messages);
    reopenable_ = !network && options.archive_name != "-" && raw_->origin_size() >= 0;
    if (!options.compress_program.empty()) {
        if (network) messages.fatal(Msg::program_needs_file, options.archive_name);
        start_program(options, messages);
    }
    stack(network, options, messages);
}

// -I PROG: the program reads the archive, and the entries are read from what it writes.
void ArchiveStream::start_program(const RunOptions& options, Messages& messages) {
    int ends[2] = {-1, -1};
    if (platform_pipe(ends) != 0) {
        messages.fatal(Msg::program_not_started, options.compress_program,
                       platform_error_text(platform_error()));
    }
    program_ = std::make_unique<FilterProgram>(options.compress_program, true, raw_->descriptor(),
                                               ends[1], messages);
    (void)platform_close(ends[1]);  // the program's end: only it writes there
    program_input_ = std::move(raw_);
    raw_ = std::make_unique<FileSource>(ends[0]);
    reopenable_ = false;
}

ArchiveStream::ArchiveStream(std::unique_ptr<ByteSource> raw, const RunOptions& options,
                             Messages& messages)
    : raw_(std::move(raw)) {
    stack(false, options, messages);
}

void ArchiveStream::stack(bool network, const RunOptions& options, Messages& messages) {
    bool failed = false;
    start_ = std::make_unique<PrefixedSource>(*raw_, read_prefix(*raw_, BLOCK_SIZE, &failed));
    if (failed) messages.fatal(Msg::unexpected_end_of_tar);
    const Compression format = input_format(start_->prefix());
    std::unique_ptr<Decoder> decoder;
    if (format != Compression::none) {
        decoder = make_decoder(format, DecoderLimits{DECODER_MEMORY_LIMIT});
        if (decoder == nullptr) messages.fatal(Msg::format_not_built, compression_name(format));
    }

    // A decoder, and a network source, work in a thread of their own while entries are
    // parsed and written; a plain file keeps its seeks and kernel copies.
    const bool threaded = (decoder != nullptr || network) && thread_count(options) >= 2;
    if (threaded)
        ahead_ = std::make_unique<ThreadedSource>(messages, READ_AHEAD_SLOT, READ_AHEAD_SLOTS);
    top_ = start_.get();
    if (decoder != nullptr) {
        decoded_ = std::make_unique<DecodingSource>(*start_, std::move(decoder),
                                                    threaded ? ahead_->inner_messages() : messages);
        top_ = decoded_.get();
    }
    if (threaded) {
        ahead_->start(decoded_ != nullptr ? std::move(decoded_)
                                          : std::make_unique<Borrowed>(*start_));
        top_ = ahead_.get();
    }
}
