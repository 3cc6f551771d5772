#include "driver/run_options.h"

#include "platform/platform.h"

int thread_count(const RunOptions& options) {
    return options.threads > 0 ? options.threads : platform_usable_cpus();
}
