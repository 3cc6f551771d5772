#include "format/snapshot_file.h"

#include "format/dumpdir.h"

namespace {

// Takes fields ended by a NUL from the text, one after another.
class FieldReader {
   public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ == text_.size(); }

    /// The next field, without its NUL; false when the text ends first.
    bool field(std::string_view* out) {
        const std::size_t end = text_.find('\0', at_);
        if (end == std::string_view::npos) return false;
        *out = text_.substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }

    /// The next field as a decimal number (a '-' first only when `may_be_negative`).
    bool number(bool may_be_negative, int64_t* out) {
        std::string_view text;
        if (!field(&text) || text.empty()) return false;
        bool negative = false;
        if (text[0] == '-' && may_be_negative) {
            negative = true;
            text.remove_prefix(1);
            if (text.empty()) return false;
        }
        uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
        if (value > static_cast<uint64_t>(INT64_MAX)) return false;
        *out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
        return true;
    }

    bool unsigned_number(uint64_t* out) {
        std::string_view text;
        if (!field(&text) || text.empty()) return false;
        uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
        *out = value;
        return true;
    }

    /// The dumpdir that follows: its names up to and with the empty one that ends it.
    bool dumpdir(std::string* out) {
        out->clear();
        for (;;) {
            std::string_view item;
            if (!field(&item)) return false;
            out->append(item);
            out->push_back('\0');
            if (item.empty()) return true;
        }
    }

   private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool nanoseconds(FieldReader& reader, uint32_t* out) {
    int64_t value = 0;
    if (!reader.number(false, &value) || value > 999999999) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool parse_snapshot(std::string_view text, Snapshot* out) {
    *out = Snapshot{};
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) return false;
    const std::string_view line = text.substr(0, line_end);
    // "GNU tar-VERSION-2": another program's name or another format is not read.
    constexpr std::string_view PREFIX = "GNU tar-";
    const std::size_t dash = line.rfind('-');
    if (line.substr(0, PREFIX.size()) != PREFIX || dash < PREFIX.size() ||
        line.substr(dash + 1) != "2") {
        return false;
    }
    FieldReader reader(text.substr(line_end + 1));
    if (!reader.number(true, &out->time) || !nanoseconds(reader, &out->time_nsec)) return false;
    while (!reader.at_end()) {
        SnapshotDirectory directory;
        int64_t nfs = 0;
        if (!reader.number(false, &nfs) || nfs > 1) return false;
        directory.nfs = nfs == 1;
        if (!reader.number(true, &directory.mtime) || !nanoseconds(reader, &directory.mtime_nsec) ||
            !reader.unsigned_number(&directory.device) ||
            !reader.unsigned_number(&directory.inode)) {
            return false;
        }
        std::string_view name;
        if (!reader.field(&name) || name.empty()) return false;
        directory.name = std::string(name);
        if (!reader.dumpdir(&directory.dumpdir)) return false;
        std::vector<DumpdirItem> items;
        if (!decode_dumpdir(directory.dumpdir, &items)) return false;
        // The record's own end.
        std::string_view end;
        if (!reader.field(&end) || !end.empty()) return false;
        out->directories.push_back(std::move(directory));
    }
    return true;
}

std::string format_snapshot(const Snapshot& snapshot) {
    std::string out = SNAPSHOT_FORMAT_LINE;
    const auto field = [&out](const std::string& text) {
        out.append(text);
        out.push_back('\0');
    };
    field(std::to_string(snapshot.time));
    field(std::to_string(snapshot.time_nsec));
    for (const SnapshotDirectory& directory : snapshot.directories) {
        field(directory.nfs ? "1" : "0");
        field(std::to_string(directory.mtime));
        field(std::to_string(directory.mtime_nsec));
        field(std::to_string(directory.device));
        field(std::to_string(directory.inode));
        field(directory.name);
        out.append(directory.dumpdir.empty() ? std::string(1, '\0') : directory.dumpdir);
        out.push_back('\0');
    }
    return out;
}
