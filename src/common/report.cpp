/*
 * Writes failure reports and plain messages straight to descriptor 2, piece by piece, without a
 * lock.
 */
#include "common/report.h"

#include <cstring>

#include "platform/platform.h"

namespace {

void put(const char* text) {
    platform_write(2, text, std::strlen(text));
}

}  // namespace

void report_failure_error(const char* action, const char* path, int err) {
    put("Could not ");
    put(action);
    put(" \"");
    put(path);
    put("\": ");
    put(platform_error_text(err));
    put("\n");
}

void report_failure(const char* action, const char* path) {
    // The error is read before the first write, because a platform call in between could replace
    // it.
    report_failure_error(action, path, platform_error());
}

void write_message(const char* message) {
    put(message);
}

void fatal(const char* message) {
    put(message);
    platform_close(0);
    end_process(1);
}
