// --checkpoint and --checkpoint-action: something done every N records of the archive, as
// GNU tar does it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/progress.h"
#include "listing/lister.h"

/// One action of --checkpoint-action.
struct CheckpointAction {
    enum class Kind { bell, dot, echo, ttyout, exec, sleep, totals, wait } kind = Kind::echo;
    std::string text;  // echo, ttyout: the text (%u the number, %s "read" or "write"); exec
    int seconds = 0;   // sleep
    int signal = 0;    // wait: the signal's number (prepared by platform_prepare_signal_wait())
};

/// Parses the value of one --checkpoint-action ("echo", "echo=TEXT", "dot", ...). Returns
/// false for one this program does not take. "wait=SIGNAL" prepares the signal's wait.
bool parse_checkpoint_action(const std::string& value, CheckpointAction* out);

/// A meter between the archive's bytes and the progress display: every N records it does
/// its actions (none given: echo), then passes the count on.
class Checkpoints : public ProgressMeter {
   public:
    /// A checkpoint is `records` records of `record_size` bytes; it is numbered, as in GNU
    /// tar, by the records passed. Dots go into the listing `listing`, as GNU tar has them;
    /// bells and ttyout texts to the terminal.
    Checkpoints(ProgressMeter& next, Messages& messages, Lister& listing, uint64_t records,
                uint64_t record_size, std::vector<CheckpointAction> actions, bool writing);
    ~Checkpoints() override;
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;

    void update(uint64_t done) override;

   private:
    void act(const CheckpointAction& action);
    std::string expand(const std::string& text) const;
    /// Writes message `id` with `text` to the terminal (nothing when there is none).
    void to_terminal(Msg id, const std::string& text);

    ProgressMeter& next_;
    Messages& messages_;
    Lister& listing_;
    int terminal_ = -2;  // the terminal's descriptor once opened; -1: none
    uint64_t records_;
    uint64_t every_;
    std::vector<CheckpointAction> actions_;
    bool writing_;
    uint64_t count_ = 0;  // checkpoints passed
    uint64_t done_ = 0;   // bytes so far
    uint64_t start_ms_;
};

/// A meter that writes the --totals line whenever the signal of --totals=SIGNAL has come
/// since the last buffer, then passes the count on.
class SignalTotals : public ProgressMeter {
   public:
    SignalTotals(ProgressMeter& next, Messages& messages, bool writing);
    void update(uint64_t done) override;

   private:
    ProgressMeter& next_;
    Messages& messages_;
    bool writing_;
    uint64_t start_ms_;
};

/// A meter that ends the run, once per buffer, when a signal has asked it to stop (see
/// Messages::end_if_interrupted()), then passes the count on.
class StopCheck : public ProgressMeter {
   public:
    StopCheck(ProgressMeter& next, Messages& messages) : next_(next), messages_(messages) {}
    void update(uint64_t done) override {
        messages_.end_if_interrupted();
        next_.update(done);
    }

   private:
    ProgressMeter& next_;
    Messages& messages_;
};
