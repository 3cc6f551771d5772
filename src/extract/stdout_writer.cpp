#include "extract/stdout_writer.h"

#include <cstring>

#include "format/tar_header.h"
#include "platform/platform.h"

bool StdoutWriter::begin(const Entry& entry) {
    const uint32_t type = file_type(entry.stat.mode);
    if (entry.typeflag == TYPE_FLAG_HARD_LINK || (type != 0 && type != TYPE_REGULAR)) return false;
    // Data that is not the file (a layout this program does not know) is not given out.
    if (entry.layout == DataLayout::unsupported) {
        messages_.report(Action::extract, entry.path.c_str(), platform_error_not_supported());
        messages_.set_failed();
        return false;
    }
    entry_ = &entry;
    cursor_ = SparseCursor(entry.sparse_map);
    written_ = 0;
    return true;
}

void StdoutWriter::write_all(const char* bytes, std::size_t count) {
    if (count == 0 || dropped_) return;
    if (platform_write(fd_, bytes, count) != static_cast<long>(count)) {
        if (tolerant_) {
            dropped_ = true;
            return;
        }
        messages_.fatal(Msg::short_write, "-", platform_error_text(platform_error()));
    }
    written_ += static_cast<int64_t>(count);
}

void StdoutWriter::write_zeros(int64_t count) {
    static constexpr char ZEROS[4096] = {};
    while (count > 0) {
        const std::size_t n = count < static_cast<int64_t>(sizeof ZEROS)
                                  ? static_cast<std::size_t>(count)
                                  : sizeof ZEROS;
        write_all(ZEROS, n);
        count -= static_cast<int64_t>(n);
    }
}

void StdoutWriter::data(const char* bytes, std::size_t count) {
    if (entry_->layout != DataLayout::sparse) {
        write_all(bytes, count);
        return;
    }
    while (count > 0) {
        const SparseCursor::Stretch stretch = cursor_.next(count);
        if (stretch.count == 0) break;
        // The hole before the stretch, as zeros.
        if (written_ < stretch.offset) write_zeros(stretch.offset - written_);
        write_all(bytes, stretch.count);
        cursor_.advance(stretch.count);
        bytes += stretch.count;
        count -= stretch.count;
    }
}

void StdoutWriter::end(const Entry& entry) {
    // The holes after the last stretch are part of the file too.
    if (entry.layout == DataLayout::sparse && written_ < entry.stat.size) {
        write_zeros(entry.stat.size - written_);
    }
    entry_ = nullptr;
}
