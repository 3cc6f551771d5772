#include "format/sparse_cursor.h"

SparseCursor::Stretch SparseCursor::next(std::size_t count) {
    while (map_ != nullptr && segment_ < map_->size()) {
        const SparseSegment& segment = (*map_)[segment_];
        const int64_t left = segment.length - in_segment_;
        if (left > 0) {
            const std::size_t take =
                static_cast<uint64_t>(left) < count ? static_cast<std::size_t>(left) : count;
            return Stretch{segment.offset + in_segment_, take};
        }
        ++segment_;
        in_segment_ = 0;
    }
    return Stretch{};
}
