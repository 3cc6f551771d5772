// What the operations that change an archive in place take from the run's options.
#pragma once

#include "driver/run_options.h"
#include "update/update_target.h"

/// The archive that `options` would change in place.
inline UpdateTargetSettings update_target_settings(const RunOptions& options) {
    UpdateTargetSettings settings;
    settings.archive_name = options.archive_name;
    settings.compression = options.compression != Compression::none || options.auto_compress;
    return settings;
}
