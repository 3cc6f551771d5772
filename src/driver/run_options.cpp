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
