// The program's messages on standard error and the run's exit status.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <type_traits>

#include "common/message_table.h"
#include "common/thread_owners.h"
#include "platform/platform.h"

/// One message of the table.
enum class Msg {
#define TAR_MESSAGE_ID(id, text) id,
    TAR_MESSAGE_TABLE(TAR_MESSAGE_ID)
#undef TAR_MESSAGE_ID
};

/// One action of a report.
enum class Action {
#define TAR_ACTION_ID(id, text) id,
    TAR_ACTION_TABLE(TAR_ACTION_ID)
#undef TAR_ACTION_ID
};

/// The format text of a message, and the text of an action.
const char* message_text(Msg id);
const char* action_text(Action id);

/// One value for a conversion of a message text: a text for %s, a number for %d or %c.
struct MessageArg {
    MessageArg() = default;
    MessageArg(const char* value) : text(value != nullptr ? value : ""), is_text(true) {}
    MessageArg(const std::string& value) : text(value.c_str()), is_text(true) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    MessageArg(T value) : number(static_cast<long long>(value)) {}

    const char* text = "";
    long long number = 0;
    bool is_text = false;
};

/// Formats the message text `format` with `args`: %s takes a text, %d a number, %c a
/// character, %% is '%'. A conversion without a value of its kind shows the value as it is
/// (a number as digits), or nothing when there is none: a message is never malformed.
std::string format_message(const char* format, const MessageArg* args, std::size_t count);

/// Where a formatted message goes: all `count` bytes, in one call. `context` is the one
/// given with the function.
using MessageWriteFn = void (*)(void* context, const char* bytes, std::size_t count);

/// Holds messages back until their place in the run's order, where work that comes before
/// them in the archive is still being done elsewhere (parallel extraction): two functions
/// of the holder, given `context`, as the writer is.
struct MessageGate {
    /// Takes the formatted message to write in its place later, or returns false: write it now.
    bool (*take_message)(void* context, const char* bytes, std::size_t count) = nullptr;
    /// Called before the run ends after a fatal message: writes out what comes before it.
    void (*write_out_before_end)(void* context) = nullptr;
    void* context = nullptr;
};

/// Writes the run's messages and keeps its exit status. Each message is formatted into one
/// buffer and written with one call, so messages of several threads never interleave.
class Messages {
   public:
    /// `write` defaults to one write to descriptor 2.
    explicit Messages(MessageWriteFn write = nullptr, void* context = nullptr);

    /// Writes message `id`, formatted with the values its text asks for. The run goes on.
    template <typename... Values>
    void say(Msg id, const Values&... values) {
        const MessageArg args[] = {MessageArg(values)..., MessageArg()};
        say_args(id, args, sizeof...(Values));
    }
    /// Writes message `id` as say() does, after "block N: " (-R) where `block` is not
    /// negative.
    template <typename... Values>
    void say_at_block(int64_t block, Msg id, const Values&... values) {
        const MessageArg args[] = {MessageArg(values)..., MessageArg()};
        say_args(id, args, sizeof...(Values), block);
    }
    /// Writes message `id` like say(), closes descriptor 0 and ends the run with status 1.
    /// After a stop signal (whose interrupted call is most likely what failed) the run ends
    /// as end_run() ends it, without the message.
    template <typename... Values>
    [[noreturn]] void fatal(Msg id, const Values&... values) {
        end_if_interrupted();
        const MessageArg args[] = {MessageArg(values)..., MessageArg()};
        say_args(id, args, sizeof...(Values));
        end_run();
    }
    /// Writes "Could not <action> \"<path>\": <text of err>\n". The run goes on.
    void report(Action action, const char* path, int err);
    /// Writes "Could not <action> \"<path>\": <reason>\n" with a reason of the message
    /// table (a refusal that no error number names). The run goes on.
    void report_reason(Action action, const char* path, Msg reason);
    /// report() with the error left by the last failed platform call.
    void report_last_error(Action action, const char* path);
    /// Writes `count` bytes that another Messages formatted (a message held back until its
    /// place in the run's order), as one message.
    void relay(const char* bytes, std::size_t count) { emit(bytes, count); }
    /// Ends the run with status 1 after a report or message already written, once the
    /// thread owners this thread added are stopped; when a stop signal has come
    /// (platform_interrupt_signal()), ends it as that signal does instead, at once.
    [[noreturn]] void end_run();
    /// Ends the run when a stop signal has come: the progress line erased, the file being
    /// written named as cut short, the process ended by the signal. Called once per buffer
    /// or per entry.
    void end_if_interrupted() {
        if (platform_interrupt_signal() != 0) end_run();
    }
    /// Names the file whose data is being written now (`name` lives until the next call;
    /// nullptr: none), for the message of a run stopped by a signal.
    void set_file_being_written(const char* name) {
        file_being_written_.store(name, std::memory_order_relaxed);
    }
    /// Sends every message through `gate` (nullptr: none) from now on. Only while a single
    /// thread writes to these messages.
    void set_gate(const MessageGate* gate) { gate_ = gate; }
    /// Calls `flush(context)` before each message is written (nullptr: nothing), so that
    /// output held in a buffer elsewhere (a listing) comes out before it. Only while a
    /// single thread writes to these messages.
    void set_before_message(void (*flush)(void*), void* context) {
        before_message_ = flush;
        before_context_ = context;
    }

    /// Shows `count` bytes of `line` as the progress line in place of the one shown (a
    /// terminal's line, redrawn with a carriage return). A message erases it first.
    void show_progress(const char* line, std::size_t count);
    /// Erases the progress line, if one is shown.
    void clear_progress();

    /// Writes the texts of messages (names, mostly) with the bytes a terminal would act on
    /// as escapes, unless `escape` is false (--quoting-style=literal); `utf8`: valid UTF-8
    /// stays as it is. Set before threads write messages.
    void set_escapes(bool escape, bool utf8) {
        escape_ = escape;
        utf8_ = utf8;
    }

    /// The owners of the run's threads, stopped before a fatal message ends the process.
    ThreadOwners& thread_owners() { return *thread_owners_; }
    /// Shares the thread owners of `run` (messages of one part of the run, written by
    /// another thread). Before any owner is added here.
    void share_thread_owners(Messages& run) { thread_owners_ = run.thread_owners_; }

    /// Makes the run end with status 1: something was left out.
    void set_failed() { failed_.store(true, std::memory_order_relaxed); }
    /// The exit status the run ends with when it reaches its end: 0, or 1.
    int status() const { return failed_.load(std::memory_order_relaxed) ? 1 : 0; }

   private:
    void say_args(Msg id, const MessageArg* args, std::size_t count, int64_t block = -1);
    void report_text(Action action, const char* path, const char* reason);
    void emit(const char* text, std::size_t count);

    void put(const char* bytes, std::size_t count) { write_(context_, bytes, count); }

    MessageWriteFn write_;
    void* context_;
    const MessageGate* gate_ = nullptr;
    void (*before_message_)(void*) = nullptr;
    void* before_context_ = nullptr;
    std::atomic<bool> failed_{false};
    ThreadOwners own_thread_owners_;
    ThreadOwners* thread_owners_ = &own_thread_owners_;
    std::atomic<const char*> file_being_written_{nullptr};
    std::mutex lock_;  // one message at a time, with the progress line's state
    bool progress_shown_ = false;
    bool escape_ = true;
    bool utf8_ = false;
};

/// Ends the process with `status`. The one exit of the program after start-up; a test or
/// fuzz build may replace it (it lives in a file of its own).
[[noreturn]] void end_process(int status);
