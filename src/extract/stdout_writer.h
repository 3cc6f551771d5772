// Extraction to standard output: the data of regular files, one after another.
#pragma once

#include <cstdint>

#include "common/entry.h"
#include "common/messages.h"
#include "format/sparse_cursor.h"
#include "read/entry_sink.h"

/// The sink of extract mode with 'O': writes the data of every regular file (holes of a
/// sparse one as zeros) to descriptor 1 and makes nothing. A write that fails ends the run.
class StdoutWriter : public EntrySink {
   public:
    explicit StdoutWriter(Messages& messages) : messages_(messages) {}

    /// Writes to `fd` from now on; with `tolerant`, a write that fails (a program that stopped
    /// reading) drops the rest of the entry's data instead of ending the run.
    void set_descriptor(int fd, bool tolerant) {
        fd_ = fd;
        tolerant_ = tolerant;
        dropped_ = false;
    }

    bool begin(const Entry& entry) override;
    void data(const char* bytes, std::size_t count) override;
    void end(const Entry& entry) override;

   private:
    void write_all(const char* bytes, std::size_t count);
    void write_zeros(int64_t count);

    Messages& messages_;
    int fd_ = 1;
    bool tolerant_ = false;
    bool dropped_ = false;  // a tolerated write failed: the rest goes nowhere
    const Entry* entry_ = nullptr;
    SparseCursor cursor_;  // sparse: where the next data byte goes
    int64_t written_ = 0;  // bytes of the file given out (holes included)
};
