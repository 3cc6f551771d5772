// How a run's threads are shared out between its pools: decided here, once per run.
#pragma once

#include "driver/run_options.h"

/// The threads of one run and what each road may start. The pools below the drivers take
/// the numbers, never the options.
class ThreadBudget {
   public:
    /// `threads`: --threads (0: the processors the run may use); `cpus`: those processors.
    ThreadBudget(int threads, int cpus);

    /// The run's threads, at least 1.
    int threads() const { return threads_; }
    /// Whether a decoder or a network source may read ahead in a thread of its own.
    bool read_ahead() const { return threads_ >= 2; }
    /// The writer threads of an extraction (0: the reader writes every file), given whether
    /// a read-ahead thread runs beside it.
    int extraction_writers(bool reading_ahead) const;
    /// The threads that read files ahead of the archive writer in create mode (0: none).
    int file_readers() const;
    /// Whether create mode writes the archive's buffers in a thread of its own.
    bool archive_writer() const { return threads_ >= 2 && cpus_ >= 2; }
    /// The threads a decoder may use for blocks side by side (1: the read-ahead thread
    /// alone). A slow decoder (bzip2, xz) keeps both of two processors busy with two; a fast
    /// one (zstd, gzip) only adds hand-overs there, where the read-ahead thread already
    /// decodes beside the reader.
    int decoder_threads(bool slow_decoder) const;
    /// The threads a compressor may use.
    int encoder_threads() const { return threads_; }

   private:
    int threads_;
    int cpus_;
    bool chosen_;  // the number of threads was left to the budget
};

/// The budget of a run of `options` on this machine.
ThreadBudget thread_budget(const RunOptions& options);
