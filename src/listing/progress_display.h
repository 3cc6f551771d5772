// The progress line on a terminal: how much of the archive has gone through, how fast, and
// how much is left.
#pragma once

#include <cstdint>

#include "common/messages.h"
#include "common/progress.h"

/// Draws one line, updated in place at most ten times a second once the run has lasted a
/// second, and erased at the end. Does nothing when not enabled.
class ProgressDisplay : public ProgressMeter {
   public:
    /// `enabled`: whether the line may be shown at all (standard error a terminal, and no
    /// listing on the same terminal; the caller decides).
    ProgressDisplay(Messages& messages, bool enabled);
    ~ProgressDisplay() override { finish(); }
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    /// Sets the whole size when it becomes known (-1: unknown).
    void set_total(int64_t total) { total_ = total; }
    /// Takes the count of bytes done so far; draws when it is time to.
    void update(uint64_t done) override;
    /// Erases the line.
    void finish();

   private:
    void draw(uint64_t done, uint64_t now);

    Messages& messages_;
    bool enabled_;
    int64_t total_ = -1;
    uint64_t start_ms_;
    uint64_t last_draw_ms_ = 0;
};

/// Writes `bytes` in binary units with one decimal ("512 B", "1.5 KiB", "12.3 MiB") to `out`
/// (room for 16 bytes). Returns the text's length.
int format_bytes(uint64_t bytes, char* out);

/// Whether a progress line may be shown: wanted, standard error a terminal, and no names
/// listed on that same terminal (`listing_fd` -1 when nothing is listed).
bool progress_wanted(bool option, int listing_fd);
