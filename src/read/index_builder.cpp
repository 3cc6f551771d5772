#include "read/index_builder.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/tar_header.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/entry_data.h"
#include "read/entry_reader.h"
#include "read/gzip_checkpoints.h"
#include "read/prefixed_source.h"
#include "read/read_window.h"

namespace {

// What a decoder may take, as for reading the archive.
constexpr std::size_t DECODER_MEMORY_LIMIT = std::size_t{256} << 20;
// Extended headers longer than this before one entry are not looked through for global
// ones (no archive has them).
constexpr std::size_t KEPT_MAX = std::size_t{1} << 20;

// Passes the decoded bytes on, counting them, and keeps those since a mark: the header
// blocks of one entry, looked through afterwards for global extended headers, which the
// entry reader takes in silently.
class MarkingSource : public ByteSource {
   public:
    explicit MarkingSource(ByteSource& inner) : inner_(inner) {}
    long read(void* buffer, std::size_t count) override {
        const long n = inner_.read(buffer, count);
        if (n > 0) {
            delivered_ += n;
            if (keeping_ && kept_.size() + static_cast<std::size_t>(n) <= KEPT_MAX) {
                kept_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
            } else {
                keeping_ = false;
            }
        }
        return n;
    }
    uint64_t origin_bytes() const override { return inner_.origin_bytes(); }
    int64_t origin_size() const override { return inner_.origin_size(); }

    int64_t delivered() const { return delivered_; }
    /// Keeps the bytes from decoded offset `at` on; `held` of them (read ahead) are given.
    void mark(int64_t at, const char* held, std::size_t count) {
        kept_.assign(held, count);
        kept_from_ = at;
        keeping_ = true;
    }
    /// The bytes kept from `from` to `to`, or nullptr when they were not all kept.
    const char* kept(int64_t from, int64_t to) const {
        if (!keeping_ || from < kept_from_ ||
            to - kept_from_ > static_cast<int64_t>(kept_.size())) {
            return nullptr;
        }
        return kept_.data() + (from - kept_from_);
    }

   private:
    ByteSource& inner_;
    int64_t delivered_ = 0;
    std::string kept_;
    int64_t kept_from_ = 0;
    bool keeping_ = false;
};

int64_t padded(int64_t size) {
    return (size + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
}

// The global extended headers among the header blocks [from, to) before one entry, as
// entries of their own.
void note_global_headers(const char* blocks, int64_t from, int64_t to, ArchiveIndex* index) {
    int64_t at = from;
    while (to - at > static_cast<int64_t>(BLOCK_SIZE)) {
        const auto* header = reinterpret_cast<const TarHeader*>(blocks + (at - from));
        const int64_t size = decode_number(header->size, sizeof header->size);
        if (size < 0) return;
        const int64_t end = at + static_cast<int64_t>(BLOCK_SIZE) + padded(size);
        if (header->typeflag == TYPE_FLAG_PAX_GLOBAL && end <= to) {
            IndexEntry global;
            global.header = at;
            global.data = at + static_cast<int64_t>(BLOCK_SIZE);
            global.size = size;
            global.end = end;
            global.type = TYPE_FLAG_PAX_GLOBAL;
            global.name = "(global extended header)";
            index->entries.push_back(std::move(global));
        }
        at = end;
    }
}

}  // namespace

void build_archive_index(ByteSource& raw, int64_t span, ArchiveIndex* index, Messages& messages) {
    build_archive_index(raw, span, KnownZstdFrames{}, index, messages);
}

void build_archive_index(ByteSource& raw, int64_t span, const KnownZstdFrames& known,
                         ArchiveIndex* index, Messages& messages) {
    bool failed = false;
    std::string prefix = read_prefix(raw, BLOCK_SIZE, &failed);
    if (failed) messages.fatal(Msg::unexpected_end_of_tar);
    if (prefix.empty()) messages.fatal(Msg::not_tar_input, "empty input");
    const auto* first = reinterpret_cast<const TarHeader*>(prefix.data());
    Compression format =
        detect_compression(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    if (prefix.size() == BLOCK_SIZE && magic_is_ustar(first) && checksum_matches(first)) {
        format = Compression::none;
    }
    PrefixedSource start(raw, std::move(prefix));
    const bool from_table = format == Compression::zstd && !known.checkpoints.empty();
    index->compression = format;
    index->checkpoints.clear();
    index->entries.clear();

    std::unique_ptr<ByteSource> decoded;
    std::vector<std::pair<int64_t, int64_t>> member_starts;
    ByteSource* bytes = &start;
    if (format == Compression::gzip) {
        decoded =
            std::make_unique<GzipCheckpointSource>(start, messages, &index->checkpoints, span);
        bytes = decoded.get();
    } else if (format != Compression::none) {
        const int threads = from_table ? known.threads : 1;
        std::unique_ptr<Decoder> decoder =
            make_decoder(format, DecoderLimits{DECODER_MEMORY_LIMIT, threads});
        if (decoder == nullptr) messages.fatal(Msg::format_not_built, compression_name(format));
        auto decoding = std::make_unique<DecodingSource>(start, std::move(decoder), messages);
        if (!from_table) decoding->note_member_starts(&member_starts);
        decoded = std::move(decoding);
        bytes = decoded.get();
    }
    if (format != Compression::gzip) index->checkpoints.push_back(IndexCheckpoint{});

    MarkingSource marking(*bytes);
    ReadWindow input(marking);
    EntryReader reader(input, messages);
    Entry entry;
    for (;;) {
        const int64_t header = marking.delivered() - static_cast<int64_t>(input.held());
        marking.mark(header, input.held_bytes(), input.held());
        if (!reader.next(&entry)) break;
        const int64_t data = marking.delivered() - static_cast<int64_t>(input.held());
        if (data - header > static_cast<int64_t>(BLOCK_SIZE)) {
            const char* blocks = marking.kept(header, data);
            if (blocks != nullptr) note_global_headers(blocks, header, data, index);
        }
        skip_entry_data(input, entry.data_size, entry.path, messages);
        IndexEntry noted;
        noted.header = header;
        noted.data = data;
        noted.size = entry.data_size;
        noted.end = marking.delivered() - static_cast<int64_t>(input.held());
        noted.type = entry.typeflag;
        noted.name = entry.path;
        if (entry.typeflag == TYPE_FLAG_HARD_LINK || entry.typeflag == TYPE_FLAG_SYMLINK) {
            noted.link = entry.link;
        }
        index->entries.push_back(std::move(noted));
    }
    if (from_table) {
        // The rest of the decoded stream (the last record's zeros): its length must be the
        // table's, else its frames are not trusted.
        char rest[BLOCK_SIZE];
        int64_t count = marking.delivered();
        for (long n = 0; (n = bytes->read(rest, sizeof rest)) > 0;)
            count += n;
        if (count == known.decoded) index->checkpoints = known.checkpoints;
        return;
    }
    // The members of other formats begin fresh: those a span or more apart are checkpoints.
    for (const auto& [out, in] : member_starts) {
        if (out - index->checkpoints.back().out >= span) {
            IndexCheckpoint point;
            point.out = out;
            point.in = in;
            index->checkpoints.push_back(std::move(point));
        }
    }
}
