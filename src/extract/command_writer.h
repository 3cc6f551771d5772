// Extraction to a program (--to-command): each regular file's data piped to a command of
// its own, with GNU tar's TAR_* variables describing the file in its environment.
#pragma once

#include <string>

#include "common/entry.h"
#include "common/messages.h"
#include "extract/stdout_writer.h"
#include "read/entry_sink.h"

/// The sink of extract mode with --to-command: runs `command` with /bin/sh -c for every
/// regular file, its data on the command's standard input, and makes nothing. A command
/// that cannot start ends the run; one that exits non-zero is reported, and the run's
/// status becomes 1.
class CommandWriter : public EntrySink {
   public:
    /// `archive_name` is TAR_ARCHIVE; `blocking_factor` TAR_BLOCKING_FACTOR.
    CommandWriter(std::string command, std::string archive_name, int blocking_factor,
                  Messages& messages)
        : command_(std::move(command)),
          archive_name_(std::move(archive_name)),
          blocking_factor_(blocking_factor),
          messages_(messages),
          data_(messages) {}

    bool begin(const Entry& entry) override;
    void data(const char* bytes, std::size_t count) override { data_.data(bytes, count); }
    void end(const Entry& entry) override;

   private:
    std::string command_;
    std::string archive_name_;
    int blocking_factor_;
    Messages& messages_;
    StdoutWriter data_;  // the data, holes of a sparse file as zeros, to the pipe
    int pipe_ = -1;      // the pipe's end this process writes
    long handle_ = -1;   // the running command
};
