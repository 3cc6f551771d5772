#include "common/messages.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

// A report carries a path of up to PLATFORM_PATH_MAX bytes and a reason.
constexpr std::size_t MESSAGE_MAX = 2 * PLATFORM_PATH_MAX + 512;

void write_to_stderr(void*, const char* bytes, std::size_t count) {
    (void)platform_write(2, bytes, count);  // a lost message cannot be reported either
}

}  // namespace

// Switches rather than arrays of pointers: the texts stay in read-only data, with no table
// that needs relocating at start.
const char* message_text(Msg id) {
    switch (id) {
#define TAR_MESSAGE_CASE(name, text) \
    case Msg::name:                  \
        return text;
        TAR_MESSAGE_TABLE(TAR_MESSAGE_CASE)
#undef TAR_MESSAGE_CASE
    }
    return "";
}

const char* action_text(Action id) {
    switch (id) {
#define TAR_ACTION_CASE(name, text) \
    case Action::name:              \
        return text;
        TAR_ACTION_TABLE(TAR_ACTION_CASE)
#undef TAR_ACTION_CASE
    }
    return "";
}

Messages::Messages(MessageWriteFn write, void* context)
    : write_(write != nullptr ? write : write_to_stderr), context_(context) {}

// Erases the progress line, as part of the same write as what follows it.
constexpr char ERASE_LINE[] = "\r\x1b[K";
constexpr std::size_t ERASE_LENGTH = sizeof ERASE_LINE - 1;

void Messages::emit(const char* text, std::size_t count) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!progress_shown_) {
        put(text, count);
        return;
    }
    progress_shown_ = false;
    char* both = new (std::nothrow) char[ERASE_LENGTH + count];
    if (both == nullptr) {
        put(ERASE_LINE, ERASE_LENGTH);
        put(text, count);
        return;
    }
    std::memcpy(both, ERASE_LINE, ERASE_LENGTH);
    std::memcpy(both + ERASE_LENGTH, text, count);
    put(both, ERASE_LENGTH + count);
    delete[] both;
}

void Messages::show_progress(const char* line, std::size_t count) {
    const std::lock_guard<std::mutex> hold(lock_);
    char text[256];
    if (count > sizeof text - ERASE_LENGTH) count = sizeof text - ERASE_LENGTH;
    std::memcpy(text, ERASE_LINE, ERASE_LENGTH);
    std::memcpy(text + ERASE_LENGTH, line, count);
    put(text, ERASE_LENGTH + count);
    progress_shown_ = true;
}

void Messages::clear_progress() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!progress_shown_) return;
    progress_shown_ = false;
    put(ERASE_LINE, ERASE_LENGTH);
}

void Messages::write_formatted(const char* format, std::va_list* args) {
    char text[MESSAGE_MAX];
    std::va_list again;
    va_copy(again, *args);
    const int n = std::vsnprintf(text, sizeof text, format, *args);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        emit(text, static_cast<std::size_t>(n));
    } else if (n > 0) {
        // A name longer than any path the platform takes (create mode reaches such names
        // through their directories): the message is still written whole.
        const auto length = static_cast<std::size_t>(n);
        char* whole = new char[length + 1];
        (void)std::vsnprintf(whole, length + 1, format, again);
        emit(whole, length);
        delete[] whole;
    }
    va_end(again);
}

void Messages::say(Msg id, ...) {
    std::va_list args;
    va_start(args, id);
    write_formatted(message_text(id), &args);
    va_end(args);
}

void Messages::fatal(Msg id, ...) {
    std::va_list args;
    va_start(args, id);
    write_formatted(message_text(id), &args);
    va_end(args);
    end_run();
}

void Messages::report(Action action, const char* path, int err) {
    char text[MESSAGE_MAX];
    const char* reason = platform_error_text(err);
    const int n = std::snprintf(text, sizeof text, "Could not %s \"%s\": %s\n", action_text(action),
                                path, reason);
    if (n <= 0) return;
    if (static_cast<std::size_t>(n) < sizeof text) {
        emit(text, static_cast<std::size_t>(n));
        return;
    }
    // A path longer than any the platform makes: the report is still written whole.
    const std::size_t length = static_cast<std::size_t>(n);
    char* whole = new char[length + 1];
    (void)std::snprintf(whole, length + 1, "Could not %s \"%s\": %s\n", action_text(action), path,
                        reason);
    emit(whole, length);
    delete[] whole;
}

void Messages::report_last_error(Action action, const char* path) {
    report(action, path, platform_error());
}

void Messages::end_run() {
    platform_close(0);
    end_process(1);
}
