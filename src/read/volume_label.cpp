#include "read/volume_label.h"

#include "common/name_pattern.h"
#include "format/tar_header.h"

bool is_volume_label(const Entry& entry) {
    return entry.typeflag == TYPE_FLAG_VOLUME_LABEL;
}

bool is_continuation(const Entry& entry) {
    return entry.typeflag == TYPE_FLAG_MULTIVOLUME;
}

void LabelCheck::check(const Entry& entry, Messages& messages) {
    if (!wanted_ || checked_) return;
    checked_ = true;
    if (!is_volume_label(entry)) messages.fatal(Msg::label_missing, pattern_);
    if (!wildcard_match(pattern_.c_str(), entry.path.c_str())) {
        messages.fatal(Msg::label_mismatch, entry.path, pattern_);
    }
}

void LabelCheck::finish(Messages& messages) {
    if (wanted_ && !checked_) messages.fatal(Msg::label_missing, pattern_);
}
