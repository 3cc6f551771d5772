#include "listing/checkpoints.h"

#include <cstring>

#include "common/size_text.h"
#include "platform/platform.h"

bool parse_checkpoint_action(const std::string& value, CheckpointAction* out) {
    using Kind = CheckpointAction::Kind;
    const std::size_t equals = value.find('=');
    const std::string name = value.substr(0, equals);
    const bool has_text = equals != std::string::npos;
    const std::string text = has_text ? value.substr(equals + 1) : std::string();
    *out = CheckpointAction{};
    out->text = text;
    if (name == "bell" && !has_text) {
        out->kind = Kind::bell;
    } else if ((name == "dot" || name == ".") && !has_text) {
        out->kind = Kind::dot;
    } else if (name == "echo") {
        out->kind = Kind::echo;
    } else if (name == "ttyout" && has_text) {
        out->kind = Kind::ttyout;
    } else if (name == "exec" && has_text && !text.empty()) {
        out->kind = Kind::exec;
    } else if (name == "totals" && !has_text) {
        out->kind = Kind::totals;
    } else if (name == "sleep" && has_text && !text.empty() && text.size() < 7) {
        int seconds = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            seconds = seconds * 10 + (c - '0');
        }
        out->kind = Kind::sleep;
        out->seconds = seconds;
    } else if (name == "wait" && has_text) {
        out->kind = Kind::wait;
        out->signal = platform_prepare_signal_wait(text.c_str());
        if (out->signal < 0) return false;
    } else {
        return false;
    }
    return true;
}

Checkpoints::Checkpoints(ProgressMeter& next, Messages& messages, Lister& listing, uint64_t records,
                         uint64_t record_size, std::vector<CheckpointAction> actions, bool writing)
    : next_(next),
      messages_(messages),
      listing_(listing),
      records_(records > 0 ? records : 1),
      every_(records_ * (record_size > 0 ? record_size : 1)),
      actions_(std::move(actions)),
      writing_(writing),
      start_ms_(platform_monotonic_ms()) {
    if (actions_.empty()) actions_.push_back(CheckpointAction{});
}

Checkpoints::~Checkpoints() {
    if (terminal_ >= 0) (void)platform_close(terminal_);  // written to only
}

void Checkpoints::to_terminal(Msg id, const std::string& text) {
    if (terminal_ == -2) terminal_ = platform_open_terminal_output();
    if (terminal_ < 0) return;
    const MessageArg arg(text);
    const std::string line = format_message(message_text(id), &arg, 1);
    (void)platform_write(terminal_, line.data(), line.size());  // a lost bell is no failure
}

std::string Checkpoints::expand(const std::string& text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'u') {
            out += std::to_string(count_ * records_);
        } else if (c == 's') {
            out += writing_ ? "write" : "read";
        } else {
            if (c != '%') out += '%';
            out += c;
        }
    }
    return out;
}

void Checkpoints::act(const CheckpointAction& action) {
    using Kind = CheckpointAction::Kind;
    switch (action.kind) {
        case Kind::bell:
            to_terminal(Msg::checkpoint_bell, std::string());
            return;
        case Kind::dot: {
            const char* dot = message_text(Msg::checkpoint_dot);
            listing_.write_text(dot, std::strlen(dot));
            listing_.flush();
            return;
        }
        case Kind::echo:
            if (action.text.empty()) {
                messages_.say(writing_ ? Msg::checkpoint_write : Msg::checkpoint_read,
                              count_ * records_);
            } else {
                messages_.say(Msg::checkpoint_echo, expand(action.text));
            }
            return;
        case Kind::ttyout:
            to_terminal(Msg::checkpoint_ttyout, expand(action.text));
            return;
        case Kind::exec: {
            const std::string number = "TAR_CHECKPOINT=" + std::to_string(count_ * records_);
            const char* env[] = {number.c_str(), nullptr};
            const char* argv[] = {"/bin/sh", "-c", action.text.c_str(), nullptr};
            const long handle = platform_start_program(argv, 0, 2, env);
            if (handle < 0 || platform_wait_program(handle) != 0) {
                messages_.say(Msg::program_failed, action.text, 1);
            }
            return;
        }
        case Kind::sleep:
            platform_sleep_ms(static_cast<uint64_t>(action.seconds) * 1000);
            return;
        case Kind::totals:
            messages_.say(writing_ ? Msg::totals_written : Msg::totals_read,
                          totals_text(done_, platform_monotonic_ms() - start_ms_));
            return;
        case Kind::wait:
            platform_wait_signal(action.signal);
            return;
    }
}

void Checkpoints::update(uint64_t done) {
    done_ = done;
    // A buffer may pass several checkpoints: each is done, in order.
    while ((count_ + 1) * every_ <= done) {
        ++count_;
        for (const CheckpointAction& action : actions_)
            act(action);
    }
    next_.update(done);
}

SignalTotals::SignalTotals(ProgressMeter& next, Messages& messages, bool writing)
    : next_(next), messages_(messages), writing_(writing), start_ms_(platform_monotonic_ms()) {}

void SignalTotals::update(uint64_t done) {
    if (platform_take_signal_count() > 0) {
        messages_.say(writing_ ? Msg::totals_written : Msg::totals_read,
                      totals_text(done, platform_monotonic_ms() - start_ms_));
    }
    next_.update(done);
}
