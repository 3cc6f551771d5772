#include "driver/run_options.h"

ListingStyle listing_style(const RunOptions& options) {
    ListingStyle style;
    style.quoting = options.quoting;
    style.utf8 = locale_is_utf8();
    style.numeric_owner = options.numeric_owner;
    style.utc = options.utc;
    style.block_numbers = options.block_numbers;
    // Extraction numbers an entry, as GNU tar does, by the block after its header.
    style.block_offset = options.mode == RunMode::extract ? 1 : 0;
    return style;
}

VolumeScript volume_script_of(const RunOptions& options) {
    VolumeScript script;
    script.command = options.volume_script;
    script.blocking_factor = options.blocking_factor;
    switch (options.mode) {
        case RunMode::create:
            script.subcommand = "-c";
            break;
        case RunMode::extract:
            script.subcommand = "-x";
            break;
        case RunMode::diff:
            script.subcommand = "-d";
            break;
        default:
            script.subcommand = "-t";
            break;
    }
    switch (options.format) {
        case ArchiveFormat::oldgnu:
            script.format = "oldgnu";
            break;
        case ArchiveFormat::gnu:
            script.format = "gnu";
            break;
        case ArchiveFormat::ustar:
            script.format = "ustar";
            break;
        case ArchiveFormat::pax:
            script.format = "posix";
            break;
        case ArchiveFormat::v7:
            script.format = "v7";
            break;
    }
    return script;
}
