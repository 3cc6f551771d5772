#include "driver/run_options.h"

ListingStyle listing_style(const RunOptions& options) {
    ListingStyle style;
    style.quoting = options.quoting;
    style.utf8 = locale_is_utf8();
    style.numeric_owner = options.numeric_owner;
    style.utc = options.utc;
    return style;
}
