#include "format/sparse_map.h"

#include <limits>

#include "format/tar_header.h"

namespace {

constexpr std::size_t SLOT_FIELD = 12;
constexpr int64_t INT64_MAXIMUM = std::numeric_limits<int64_t>::max();
// The shortest text of one stretch: "0\n0\n".
constexpr int64_t COUNT_MAX = SPARSE_MAP_MAX / 4;

}  // namespace

bool decode_old_sparse_slots(const char* area, int slots, std::vector<SparseSegment>* out) {
    for (int i = 0; i < slots; ++i) {
        const char* slot = area + static_cast<std::size_t>(i) * 2 * SLOT_FIELD;
        if (slot[0] == '\0') return false;
        out->push_back(SparseSegment{decode_number(slot, SLOT_FIELD),
                                     decode_number(slot + SLOT_FIELD, SLOT_FIELD)});
    }
    return true;
}

bool sparse_map_fits(const std::vector<SparseSegment>& map, int64_t real_size, int64_t data_size) {
    if (real_size < 0 || data_size < 0) return false;
    int64_t end = 0;
    int64_t stored = 0;
    for (const SparseSegment& s : map) {
        if (s.offset < end || s.length < 0 || s.offset > real_size ||
            s.length > real_size - s.offset || s.length > INT64_MAXIMUM - stored) {
            return false;
        }
        end = s.offset + s.length;
        stored += s.length;
    }
    return stored == data_size;
}

bool SparseMapText::finish_number() {
    if (!have_digit_) return false;
    have_digit_ = false;
    const int64_t value = number_;
    number_ = 0;
    if (!have_count_) {
        if (value > COUNT_MAX) return false;
        have_count_ = true;
        count_ = value;
        map_.reserve(static_cast<std::size_t>(value));
    } else if (offset_next_) {
        offset_ = value;
        offset_next_ = false;
    } else {
        map_.push_back(SparseSegment{offset_, value});
        offset_next_ = true;
    }
    if (have_count_ && offset_next_ && static_cast<int64_t>(map_.size()) == count_) {
        status_ = Status::done;
    }
    return true;
}

SparseMapText::Status SparseMapText::feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && status_ == Status::more; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!finish_number()) status_ = Status::damaged;
        } else if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (number_ > (INT64_MAXIMUM - digit) / 10) {
                status_ = Status::damaged;
            } else {
                number_ = number_ * 10 + digit;
                have_digit_ = true;
            }
        } else {
            status_ = Status::damaged;
        }
    }
    return status_;
}

std::string sparse_map_text(const std::vector<SparseSegment>& map) {
    std::string text = std::to_string(map.size()) + "\n";
    for (const SparseSegment& segment : map) {
        text += std::to_string(segment.offset) + "\n";
        text += std::to_string(segment.length) + "\n";
    }
    const std::size_t block = BLOCK_SIZE;
    text.append((block - text.size() % block) % block, '\0');
    return text;
}

std::string sparse_map_list(const std::vector<SparseSegment>& map) {
    std::string text;
    for (const SparseSegment& segment : map) {
        if (!text.empty()) text += ",";
        text += std::to_string(segment.offset) + "," + std::to_string(segment.length);
    }
    return text;
}

std::string sparse_stand_in_name(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return "GNUSparseFile.0/" + name;
    return name.substr(0, slash + 1) + "GNUSparseFile.0/" + name.substr(slash + 1);
}
