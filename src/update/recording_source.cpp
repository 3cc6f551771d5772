#include "update/recording_source.h"

long RecordingSource::read(void* buffer, std::size_t count) {
    const long n = inner_->read(buffer, count);
    if (n > 0) {
        kept_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
        passed_ += n;
    }
    return n;
}

void RecordingSource::mark(int64_t offset) {
    if (offset <= kept_from_) return;
    kept_.erase(0, static_cast<std::size_t>(offset - kept_from_));
    kept_from_ = offset;
}
