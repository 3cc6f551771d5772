#include "common/messages.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/name_quoting.h"
#include "platform/platform.h"

namespace {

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
    if (before_message_ != nullptr) before_message_(before_context_);
    if (gate_ != nullptr && gate_->take_message(gate_->context, text, count)) return;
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

std::string format_message(const char* format, const MessageArg* args, std::size_t count) {
    std::string text;
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            text.push_back(*p);
            continue;
        }
        const char conversion = *++p;
        if (conversion == '%') {
            text.push_back('%');
            continue;
        }
        if (next == count) continue;  // no value: nothing shows
        const MessageArg& arg = args[next++];
        if (arg.is_text) {
            text.append(arg.text);
        } else if (conversion == 'c') {
            text.push_back(static_cast<char>(arg.number));
        } else {
            text.append(std::to_string(arg.number));
        }
    }
    return text;
}

void Messages::say_args(Msg id, const MessageArg* args, std::size_t count, int64_t block) {
    // Texts of values escaped: a name must not send controls to the terminal.
    std::string escaped[4];
    MessageArg quoted[5];
    if (escape_ && count <= 4) {
        for (std::size_t i = 0; i < count; ++i) {
            quoted[i] = args[i];
            if (!args[i].is_text) continue;
            append_quoted(&escaped[i], args[i].text, std::strlen(args[i].text),
                          QuotingStyle::escape, utf8_);
            quoted[i].text = escaped[i].c_str();
        }
        args = quoted;
    }
    std::string text = format_message(message_text(id), args, count);
    if (block >= 0 && !text.empty()) {
        const MessageArg number(block);
        text.insert(0, format_message(message_text(Msg::block_prefix), &number, 1));
    }
    if (!text.empty()) emit(text.data(), text.size());
}

void Messages::report(Action action, const char* path, int err) {
    // A call that a stop signal cut short is no failure of its own to report.
    if (platform_error_is_interrupted(err) && platform_interrupt_signal() != 0) end_run();
    report_text(action, path, platform_error_text(err));
}

void Messages::report_reason(Action action, const char* path, Msg reason) {
    report_text(action, path, message_text(reason));
}

void Messages::report_text(Action action, const char* path, const char* reason) {
    std::string name;
    if (path == nullptr) path = "";
    if (escape_) {
        append_quoted(&name, path, std::strlen(path), QuotingStyle::escape, utf8_);
        path = name.c_str();
    }
    const MessageArg args[] = {action_text(action), path, reason};
    const std::string text = format_message("Could not %s \"%s\": %s\n", args, 3);
    emit(text.data(), text.size());
}

void Messages::report_last_error(Action action, const char* path) {
    report(action, path, platform_error());
}

void Messages::end_run() {
    if (before_message_ != nullptr) before_message_(before_context_);
    if (gate_ != nullptr) gate_->write_out_before_end(gate_->context);
    const int stop_signal = platform_interrupt_signal();
    if (stop_signal != 0) {
        clear_progress();
        const char* file = file_being_written_.load(std::memory_order_relaxed);
        if (file != nullptr) say(Msg::extraction_interrupted, file);
        platform_die_of_signal(stop_signal);
    }
    thread_owners_->stop_added_by(std::this_thread::get_id());
    platform_close(0);
    end_process(1);
}
