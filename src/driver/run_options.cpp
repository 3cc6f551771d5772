#include "driver/run_options.h"

#include "platform/platform.h"

int thread_count(const RunOptions& options) {
    return options.threads > 0 ? options.threads : platform_usable_cpus();
}

ListingStyle listing_style(const RunOptions& options) {
    ListingStyle style;
    style.quoting = options.quoting;
    style.utf8 = locale_is_utf8();
    style.numeric_owner = options.numeric_owner;
    style.utc = options.utc;
    return style;
}
