#include "compare/file_comparer.h"

#include <cstring>

#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/entry_filter.h"

namespace {

constexpr std::size_t COMPARE_BUFFER = 64 * 1024;
constexpr uint32_t PERMISSION_BITS = 07777;

// The file type that an entry stands for: what extraction makes of it (anything that is
// no link, directory, FIFO or device is a regular file).
uint32_t entry_type(const Entry& entry) {
    const uint32_t type = file_type(entry.stat.mode);
    switch (type) {
        case TYPE_SYMLINK:
        case TYPE_DIRECTORY:
        case TYPE_FIFO:
        case TYPE_CHAR_DEVICE:
        case TYPE_BLOCK_DEVICE:
            return type;
        default:
            return TYPE_REGULAR;
    }
}

}  // namespace

FileComparer::FileComparer(Lister& lister, Messages& messages, bool absolute_names)
    : lister_(lister),
      messages_(messages),
      absolute_names_(absolute_names),
      buffer_(new char[COMPARE_BUFFER]) {}

std::string FileComparer::file_name(const std::string& path) const {
    const std::string name = normalized_name(path);
    if (absolute_names_ && !path.empty() && path[0] == '/') return "/" + name;
    return name;
}

FileComparer::~FileComparer() {
    close_file();
}

void FileComparer::close_file() {
    if (fd_ >= 0) (void)platform_close(fd_);  // read only: closing loses nothing
    fd_ = -1;
}

void FileComparer::differs(Msg what, const std::string& name) {
    const MessageArg args[] = {MessageArg(name), MessageArg()};
    const std::string line = format_message(message_text(what), args, 1);
    lister_.write_text(line.data(), line.size());
    messages_.set_failed();
}

void FileComparer::differs(Msg what, const std::string& name, const std::string& other) {
    const MessageArg args[] = {MessageArg(name), MessageArg(other), MessageArg()};
    const std::string line = format_message(message_text(what), args, 2);
    lister_.write_text(line.data(), line.size());
    messages_.set_failed();
}

bool FileComparer::same_file_type(const Entry& entry, const EntryStat& found) {
    return file_type(found.mode) == entry_type(entry);
}

void FileComparer::compare_link(const Entry& entry, const std::string& name) {
    std::string target(entry.link.size() + 1, '\0');
    const long n = platform_readlink_in(nullptr, name.c_str(), target.data(), target.size());
    if (n < 0) {
        messages_.say(Msg::diff_cannot_read_link, name, platform_error_text(platform_error()));
        messages_.set_failed();
        return;
    }
    if (static_cast<std::size_t>(n) != entry.link.size() ||
        std::memcmp(target.data(), entry.link.data(), entry.link.size()) != 0) {
        differs(Msg::diff_symlink, name);
    }
}

void FileComparer::compare_hard_link(const Entry& entry, const std::string& name,
                                     const EntryStat& found) {
    const std::string target = file_name(entry.link);
    EntryStat linked;
    if (platform_stat(target.c_str(), &linked) != 0 || linked.inode != found.inode ||
        linked.holding_device != found.holding_device) {
        differs(Msg::diff_not_linked, name, target);
    }
}

bool FileComparer::open_data(const Entry& entry, const std::string& name) {
    fd_ = platform_open_regular_in(nullptr, name.c_str(), false);
    if (fd_ < 0) {
        messages_.say(Msg::diff_cannot_open, name, platform_error_text(platform_error()));
        messages_.set_failed();
        return false;
    }
    name_ = name;
    entry_ = &entry;
    data_offset_ = 0;
    contents_differ_ = false;
    return true;
}

bool FileComparer::begin(const Entry& entry) {
    lister_.list(entry);
    const std::string name = file_name(entry.path);
    if (name.empty()) return false;
    EntryStat found;
    if (platform_stat(name.c_str(), &found) != 0) {
        messages_.say(Msg::diff_cannot_stat, name, platform_error_text(platform_error()));
        messages_.set_failed();
        return false;
    }
    if (entry.typeflag == TYPE_FLAG_HARD_LINK) {
        compare_hard_link(entry, name, found);
        return false;
    }
    if (!same_file_type(entry, found)) {
        differs(Msg::diff_file_type, name);
        return false;
    }
    const uint32_t type = entry_type(entry);
    if (type == TYPE_SYMLINK) {
        compare_link(entry, name);
        return false;
    }
    if ((found.mode & PERMISSION_BITS) != (entry.stat.mode & PERMISSION_BITS)) {
        differs(Msg::diff_mode, name);
    }
    if (found.uid != entry.stat.uid) differs(Msg::diff_uid, name);
    if (found.gid != entry.stat.gid) differs(Msg::diff_gid, name);
    if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE) {
        if (found.device_major != entry.stat.device_major ||
            found.device_minor != entry.stat.device_minor) {
            differs(Msg::diff_device, name);
        }
    }
    if (type != TYPE_REGULAR) return false;
    if (found.mtime != entry.stat.mtime) differs(Msg::diff_mod_time, name);
    if (found.size != entry.stat.size) {
        differs(Msg::diff_size, name);
        return false;
    }
    // Data this program cannot lay out as the file is not compared.
    if (entry.layout == DataLayout::unsupported) return false;
    return open_data(entry, name);
}

// Where the byte `data_offset` of the entry's data lies in the file.
int64_t FileComparer::file_offset(int64_t data_offset) const {
    if (entry_->layout != DataLayout::sparse) return data_offset;
    int64_t passed = 0;
    for (const SparseSegment& segment : entry_->sparse_map) {
        if (data_offset < passed + segment.length) return segment.offset + (data_offset - passed);
        passed += segment.length;
    }
    return -1;
}

void FileComparer::data(const char* bytes, std::size_t count) {
    while (count > 0 && !contents_differ_) {
        // A piece that lies in one stretch of the file.
        std::size_t piece = count < COMPARE_BUFFER ? count : COMPARE_BUFFER;
        const int64_t at = file_offset(data_offset_);
        if (entry_->layout == DataLayout::sparse && at >= 0) {
            int64_t passed = 0;
            for (const SparseSegment& segment : entry_->sparse_map) {
                if (data_offset_ < passed + segment.length) {
                    const auto left = static_cast<uint64_t>(passed + segment.length - data_offset_);
                    if (left < piece) piece = static_cast<std::size_t>(left);
                    break;
                }
                passed += segment.length;
            }
        }
        std::size_t got = 0;
        while (at >= 0 && got < piece) {
            const int64_t offset = at + static_cast<int64_t>(got);
            long n = platform_read_at(fd_, buffer_.get() + got, piece - got, offset);
            // Where the system reads by offset only after a seek.
            if (n < 0 && platform_seek(fd_, offset) == 0) {
                n = platform_read(fd_, buffer_.get() + got, piece - got);
            }
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != piece || std::memcmp(buffer_.get(), bytes, piece) != 0) contents_differ_ = true;
        bytes += piece;
        count -= piece;
        data_offset_ += static_cast<int64_t>(piece);
    }
}

void FileComparer::end(const Entry&) {
    if (contents_differ_) differs(Msg::diff_contents, name_);
    close_file();
    entry_ = nullptr;
}
