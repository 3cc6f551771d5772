// The work of one writer thread on one regular file of a parallel extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/messages.h"
#include "extract/ordered_output.h"
#include "extract/write_pool.h"

/// Does FileJobs the way the sequential Extractor makes a file at a free name: creates it,
/// writes its data (from the pool's chunks, or from the archive's file by offset), sets its
/// size (sparse), mode and times, closes it. Its reports go to the job's part of the ordered
/// output; a file that cannot take its data ends the run there, with the same message.
class FileWriter {
   public:
    FileWriter(WritePool& pool, OrderedOutput& output);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Does the whole job; returns once the pool has it as finished (or stops). `whole`: its
    /// data had all come when it was taken.
    void run(FileJob* job, bool whole);

   private:
    static void to_part(void* context, const char* bytes, std::size_t count);
    bool create();
    void write_pieces();
    void copy_from_archive();
    bool write_at(int64_t offset, const char* bytes, std::size_t count);
    void write_data(const char* bytes, std::size_t count);
    void end_steps();
    void write_failed();

    WritePool& pool_;
    OrderedOutput& output_;
    Messages messages_;  // formats reports into the current job's part
    FileJob* job_ = nullptr;
    FileHandle file_ = NO_FILE;
    bool created_ = false;
    bool failed_ = false;                  // something was left out
    bool fatal_ = false;                   // the run ends at this job
    int64_t position_ = 0;                 // where the next data byte goes (whole layout)
    std::size_t segment_ = 0;              // sparse: the stretch the next data byte belongs to
    int64_t in_segment_ = 0;               // and how far into it
    std::unique_ptr<char[]> copy_buffer_;  // reading the archive where the kernel does not copy
};
