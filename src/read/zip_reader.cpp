#include "read/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t INPUT_SIZE = 256 * 1024;  // room for the largest header and then some
constexpr std::size_t OUTPUT_SIZE = 64 * 1024;
constexpr std::size_t END_SEARCH = 65535 + ZIP_END_SIZE;  // the end record and its comment
// A member whose sizes come after its data, read from a stream, is decoded before it is
// handed on (its size is not known before): at most this much.
constexpr std::size_t STREAM_MEMBER_LIMIT = std::size_t{64} << 20;
constexpr std::size_t DESCRIPTOR_MAX = 24;  // signature, CRC, two 8-byte sizes

}  // namespace

// The archive's bytes through one buffer: read in order from the stream, or at any offset
// of the file. buffer_[next_, end_) holds the bytes from position_ on.
class ZipReader::Input {
   public:
    Input(ByteSource& bytes, int fd) : bytes_(bytes), fd_(fd), buffer_(INPUT_SIZE) {}

    /// Makes at least `count` bytes (at most INPUT_SIZE) available; returns how many are.
    std::size_t want(std::size_t count) {
        if (end_ - next_ >= count) return end_ - next_;
        if (next_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
            end_ -= next_;
            next_ = 0;
        }
        // Each pass reads at least one byte or ends the loop.
        while (end_ < count) {
            const long n = fd_ >= 0
                               ? platform_read_at(fd_, buffer_.data() + end_, INPUT_SIZE - end_,
                                                  static_cast<int64_t>(position_ + end_))
                               : bytes_.read(buffer_.data() + end_, INPUT_SIZE - end_);
            if (n <= 0) {
                failed_ = n < 0;
                break;
            }
            end_ += static_cast<std::size_t>(n);
        }
        return end_ - next_;
    }
    const unsigned char* data() const { return buffer_.data() + next_; }
    void take(std::size_t count) {
        next_ += count;
        position_ += count;
    }
    /// Goes to `offset` of the file (file reads only); bytes held there are kept.
    void seek(uint64_t offset) {
        const uint64_t base = position_ - next_;
        if (offset >= base && offset <= base + end_) {
            next_ = static_cast<std::size_t>(offset - base);
        } else {
            next_ = end_ = 0;
        }
        position_ = offset;
    }
    uint64_t position() const { return position_; }
    bool failed() const { return failed_; }

   private:
    ByteSource& bytes_;
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
};

// Reads the header at the input's position with `parse`: its fixed part of `fixed` bytes
// first, then as much as that says it needs. Returns false when it is none or is cut.
bool ZipReader::read_header(Input& input, std::size_t fixed,
                            bool (*parse)(const unsigned char*, std::size_t, ZipMember*),
                            ZipMember* member) {
    if (parse(input.data(), input.want(fixed), member)) return true;
    if (member->header_size == 0) return false;
    return parse(input.data(), input.want(member->header_size), member);
}

ZipReader::ZipReader(ByteSource& bytes, int fd, int64_t file_size, Messages& messages)
    : messages_(messages), fd_(fd), file_size_(file_size) {
    if (fd_ >= 0 && file_size_ > 0) {
        input_ = std::make_unique<Input>(bytes, fd_);
        central_ = std::make_unique<Input>(bytes, fd_);
        directory_mode_ = find_directory();
    }
    // No central directory to be found: the local headers, in order, from the stream.
    if (!directory_mode_) input_ = std::make_unique<Input>(bytes, -1);
}

ZipReader::~ZipReader() = default;

void ZipReader::damaged() {
    messages_.fatal(Msg::zip_damaged, member_.name.empty() ? "-" : member_.name.c_str());
}

bool ZipReader::find_directory() {
    const auto size = static_cast<uint64_t>(file_size_);
    const uint64_t tail_size = std::min<uint64_t>(size, END_SEARCH);
    input_->seek(size - tail_size);
    const std::size_t got = input_->want(static_cast<std::size_t>(tail_size));
    const int64_t at = find_zip_end(input_->data(), got);
    if (at < 0) return false;
    const uint64_t end_offset = size - tail_size + static_cast<uint64_t>(at);
    ZipDirectory directory;
    if (!parse_zip_end(input_->data() + at, &directory)) {
        // The numbers are in the zip64 end record, which the locator before this one finds.
        if (end_offset < ZIP64_LOCATOR_SIZE) return false;
        input_->seek(end_offset - ZIP64_LOCATOR_SIZE);
        uint64_t zip64_end = 0;
        if (input_->want(ZIP64_LOCATOR_SIZE) < ZIP64_LOCATOR_SIZE ||
            !parse_zip64_locator(input_->data(), &zip64_end)) {
            return false;
        }
        input_->seek(zip64_end);
        if (input_->want(ZIP64_END_SIZE) < ZIP64_END_SIZE ||
            !parse_zip64_end(input_->data(), &directory)) {
            return false;
        }
    }
    if (directory.offset > size || directory.size > size - directory.offset) return false;
    central_next_ = directory.offset;
    central_end_ = directory.offset + directory.size;
    members_left_ = directory.count;
    return true;
}

bool ZipReader::next(Entry* entry, bool* readable) {
    if (!delivered_) deliver(nullptr);
    spooled_ = false;
    spool_.clear();
    sizes_known_ = true;
    const bool found = directory_mode_ ? next_in_directory(entry) : next_in_stream(entry);
    if (!found) return false;
    if (progress_ != nullptr) progress_->update(input_->position());
    *readable = (member_.flags & ZIP_FLAG_ENCRYPTED) == 0 &&
                (member_.method == ZIP_METHOD_STORED || member_.method == ZIP_METHOD_DEFLATE);
    if (!sizes_known_ && !*readable) {
        // Where its data end cannot be told, nothing after it can be found.
        report_unreadable();
        messages_.end_run();
    }
    if (*readable && !sizes_known_) spool(STREAM_MEMBER_LIMIT);
    make_entry(entry);
    if (*readable && file_type(entry->stat.mode) == TYPE_SYMLINK) {
        if (!spooled_) spool(PLATFORM_PATH_MAX);
        entry->link = spool_;
        entry->data_size = 0;
        entry->stat.size = 0;
        spool_.clear();  // the target is no data
    }
    delivered_ = false;
    return true;
}

bool ZipReader::next_in_directory(Entry* entry) {
    (void)entry;
    if (members_left_ == 0 || central_next_ >= central_end_) return false;
    --members_left_;
    // The directory through a buffer of its own, the members' headers and data through
    // another: each is read in order, a buffer at a time.
    central_->seek(central_next_);
    if (!read_header(*central_, ZIP_CENTRAL_SIZE, parse_zip_central, &member_)) damaged();
    central_next_ += member_.header_size;
    // The data begin after the local header, whose name and extra may differ in size.
    ZipMember local;
    input_->seek(member_.local_offset);
    if (!read_header(*input_, ZIP_LOCAL_SIZE, parse_zip_local, &local)) damaged();
    input_->take(local.header_size);
    // The central header's extra fields may be shorter than the local one's.
    if (!member_.has_unix_time && local.has_unix_time) {
        member_.has_unix_time = true;
        member_.unix_time = local.unix_time;
    }
    if (!member_.has_owner && local.has_owner) {
        member_.has_owner = true;
        member_.uid = local.uid;
        member_.gid = local.gid;
    }
    return true;
}

bool ZipReader::next_in_stream(Entry* entry) {
    (void)entry;
    // A split archive's first part may begin with the descriptor signature alone.
    if (input_->position() == 0 && input_->want(4) >= 4 &&
        zip_number(input_->data(), 4) == ZIP_DESCRIPTOR_SIGNATURE) {
        input_->take(4);
    }
    if (input_->want(4) < 4) {
        if (input_->failed()) damaged();
        return false;  // the archive ends without its directory
    }
    const auto signature = zip_number(input_->data(), 4);
    if (signature != ZIP_LOCAL_SIGNATURE) {
        // The central directory or the end record: the members are over.
        if (signature == ZIP_CENTRAL_SIGNATURE || signature == ZIP_END_SIGNATURE ||
            signature == ZIP64_END_SIGNATURE) {
            return false;
        }
        damaged();
    }
    if (!read_header(*input_, ZIP_LOCAL_SIZE, parse_zip_local, &member_)) damaged();
    input_->take(member_.header_size);
    member_.made_by = 0;  // no external attributes in a local header
    member_.external = 0;
    sizes_known_ = (member_.flags & ZIP_FLAG_DESCRIPTOR) == 0;
    return true;
}

void ZipReader::finish() {
    if (directory_mode_) return;
    // Each pass takes at least one byte, or the input has ended.
    for (;;) {
        const std::size_t got = input_->want(INPUT_SIZE);
        if (got == 0) break;
        input_->take(got);
    }
    if (progress_ != nullptr) progress_->update(input_->position());
}

void ZipReader::make_entry(Entry* entry) {
    *entry = Entry{};
    entry->path = member_.name;
    entry->stat.mode = zip_member_mode(member_);
    entry->stat.mtime = zip_member_time(member_);
    entry->stat.uid = member_.uid;  // 0 where no owner field gives them
    entry->stat.gid = member_.gid;
    entry->stat.size = static_cast<int64_t>(spooled_ ? spool_.size() : member_.size);
    const uint32_t type = file_type(entry->stat.mode);
    if (type == TYPE_DIRECTORY) {
        entry->typeflag = '5';
        entry->stat.size = 0;
    } else if (type == TYPE_SYMLINK) {
        entry->typeflag = '2';
    } else {
        entry->typeflag = '0';
        entry->stat.mode = TYPE_REGULAR | (entry->stat.mode & 07777);
    }
    entry->data_size = entry->typeflag == '0' ? entry->stat.size : 0;
    is_file_ = entry->typeflag == '0';
}

void ZipReader::report_unreadable() {
    messages_.set_failed();
    if ((member_.flags & ZIP_FLAG_ENCRYPTED) != 0) {
        messages_.say(Msg::zip_encrypted, member_.name.c_str());
    } else {
        messages_.say(Msg::zip_method, member_.name.c_str(), zip_method_name(member_.method));
    }
}

void ZipReader::spool(std::size_t limit) {
    const auto keep = [&](const unsigned char* bytes, std::size_t count) {
        if (spool_.size() + count > limit) {
            if (limit < STREAM_MEMBER_LIMIT) messages_.fatal(Msg::link_target_too_long);
            messages_.fatal(Msg::zip_member_too_large, member_.name.c_str());
        }
        spool_.append(reinterpret_cast<const char*>(bytes), count);
    };
    if (!sizes_known_ && member_.method == ZIP_METHOD_STORED) {
        spool_stored(keep);
    } else {
        decode(keep);
    }
    spooled_ = true;
}

// A stored member whose sizes follow it, in a stream: its data end where a descriptor
// follows whose compressed size is the count of bytes before it (its CRC is checked then).
template <typename Out>
void ZipReader::spool_stored(Out&& out) {
    load_zlib();
    const std::size_t size_bytes = member_.zip64 ? 8 : 4;
    const std::size_t descriptor = 8 + 2 * size_bytes;  // signature, CRC, sizes
    uint64_t count = 0;
    // Each pass takes the bytes before the first candidate signature, or ends.
    for (;;) {
        const std::size_t got = input_->want(INPUT_SIZE);
        if (got < descriptor) damaged();
        const unsigned char* p = input_->data();
        std::size_t at = 0;
        bool found = false;
        while (at + descriptor <= got) {
            const void* hit = std::memchr(p + at, 'P', got - descriptor + 1 - at);
            if (hit == nullptr) {
                at = got - descriptor + 1;
                break;
            }
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
            if (zip_number(p + at, 4) == ZIP_DESCRIPTOR_SIGNATURE &&
                zip_number(p + at + 8, size_bytes) == count + at) {
                found = true;
                break;
            }
            ++at;
        }
        out(p, at);
        input_->take(at);
        count += at;
        if (found) break;
    }
    read_descriptor();
    if (member_.size != count) damaged();
    if (zlib_.crc32(zlib_.crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(spool_.data()),
                    static_cast<uInt>(spool_.size())) != member_.crc) {
        messages_.set_failed();
        messages_.say(Msg::zip_crc_mismatch, member_.name.c_str());
    }
}

void ZipReader::deliver(EntrySink* sink) {
    delivered_ = true;
    if (!is_file_) sink = nullptr;  // what a directory or a link holds is no file's data
    const bool readable =
        (member_.flags & ZIP_FLAG_ENCRYPTED) == 0 &&
        (member_.method == ZIP_METHOD_STORED || member_.method == ZIP_METHOD_DEFLATE);
    if (spooled_) {
        if (sink != nullptr && !spool_.empty()) sink->data(spool_.data(), spool_.size());
        return;
    }
    if (!readable || sink == nullptr) {
        // Passed over: the central directory finds the next member; a stream reads through.
        uint64_t left = member_.compressed_size;
        while (!directory_mode_ && left > 0) {
            const std::size_t got =
                input_->want(static_cast<std::size_t>(std::min<uint64_t>(left, INPUT_SIZE)));
            if (got == 0) damaged();
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, got));
            input_->take(n);
            left -= n;
        }
        if (!directory_mode_ && (member_.flags & ZIP_FLAG_DESCRIPTOR) != 0) read_descriptor();
        return;
    }
    decode([&](const unsigned char* bytes, std::size_t count) {
        sink->data(reinterpret_cast<const char*>(bytes), count);
    });
}

void ZipReader::read_descriptor() {
    const std::size_t size_bytes = member_.zip64 ? 8 : 4;
    std::size_t got = input_->want(DESCRIPTOR_MAX);
    std::size_t at = 0;
    if (got >= 4 && zip_number(input_->data(), 4) == ZIP_DESCRIPTOR_SIGNATURE) at = 4;
    if (got < at + 4 + 2 * size_bytes) damaged();
    const unsigned char* p = input_->data() + at;
    member_.crc = static_cast<uint32_t>(zip_number(p, 4));
    member_.compressed_size = zip_number(p + 4, size_bytes);
    member_.size = zip_number(p + 4 + size_bytes, size_bytes);
    input_->take(at + 4 + 2 * size_bytes);
}

// zlib inflates and checks the CRCs.
void ZipReader::load_zlib() {
    if (zlib_loaded_) return;
    const LibraryLoad load = load_zlib_library(&zlib_);
    if (!load.loaded) {
        report_library_failure(load, "zip", messages_);
        messages_.end_run();
    }
    zlib_loaded_ = true;
}

// Decodes the member's data to `out`, a piece at a time; checks the sizes and the CRC.
template <typename Out>
void ZipReader::decode(Out&& out) {
    load_zlib();
    const bool deflated = member_.method == ZIP_METHOD_DEFLATE;
    z_stream z{};
    if (deflated &&
        zlib_.inflateInit2_(&z, -15, ZLIB_VERSION, static_cast<int>(sizeof z)) != Z_OK) {
        messages_.fatal(Msg::codec_out_of_memory, "zip");
    }
    struct Ender {
        ZlibLibrary& zlib;
        z_stream& z;
        bool active;
        ~Ender() {
            if (active) zlib.inflateEnd(&z);
        }
    } ender{zlib_, z, deflated};
    unsigned char output[OUTPUT_SIZE];
    uLong crc = zlib_.crc32(0, nullptr, 0);
    uint64_t produced = 0;
    uint64_t left = member_.compressed_size;  // when sizes_known_
    uint64_t consumed = 0;
    bool ended = false;
    // Each pass takes input, gives output, or ends the loop.
    while (!ended) {
        std::size_t want = INPUT_SIZE;
        if (sizes_known_) {
            if (left == 0 && !deflated) break;
            want = static_cast<std::size_t>(std::min<uint64_t>(left, INPUT_SIZE));
        }
        const std::size_t got = want == 0 ? 0 : std::min(input_->want(want), want);
        if (!deflated) {
            if (got == 0 || produced + got > member_.size) damaged();
            crc = zlib_.crc32(crc, input_->data(), static_cast<uInt>(got));
            out(input_->data(), got);
            input_->take(got);
            if (progress_ != nullptr) progress_->update(input_->position());
            left -= got;
            produced += got;
            continue;
        }
        z.next_in = const_cast<unsigned char*>(input_->data());
        z.avail_in = static_cast<uInt>(got);
        z.next_out = output;
        z.avail_out = OUTPUT_SIZE;
        const int rc = zlib_.inflate(&z, Z_NO_FLUSH);
        const std::size_t taken = got - z.avail_in;
        const std::size_t made = OUTPUT_SIZE - z.avail_out;
        input_->take(taken);
        if (progress_ != nullptr) progress_->update(input_->position());
        consumed += taken;
        if (sizes_known_) left -= taken;
        // No sink gets more than the entry handed to it says.
        if (sizes_known_ && produced + made > member_.size) damaged();
        if (made > 0) {
            crc = zlib_.crc32(crc, output, static_cast<uInt>(made));
            out(output, made);
            produced += made;
        }
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && (taken > 0 || made > 0))) {
            damaged();
        } else if (taken == 0 && made == 0) {
            damaged();  // the input ended inside the member
        }
    }
    if (!sizes_known_) {
        member_.compressed_size = consumed;
        read_descriptor();
    } else if (left != 0) {
        damaged();
    }
    if (produced != member_.size) damaged();
    if (static_cast<uint32_t>(crc) != member_.crc) {
        messages_.set_failed();
        messages_.say(Msg::zip_crc_mismatch, member_.name.c_str());
    }
}
