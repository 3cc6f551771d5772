// The work of one writer thread on one regular file of a parallel extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/messages.h"
#include "extract/file_maker.h"
#include "extract/ordered_output.h"
#include "extract/writer_pool.h"

/// Does FileJobs: carries out each job's plan with a FileMaker, as the sequential Extractor
/// does, its data from the pool's chunks or from the archive's file by offset. Its reports
/// go to the job's part of the ordered output; a file that cannot take its data ends the run
/// there, with the same message.
class FileWriter {
   public:
    FileWriter(WriterPool& pool, OrderedOutput& output);
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Does the whole job; returns once the pool has it as finished (or stops). `whole`: its
    /// data had all come when it was taken.
    void run(FileJob* job, bool whole);

   private:
    static void to_part(void* context, const char* bytes, std::size_t count);
    void write_pieces();
    void copy_from_archive();
    void write_data(const char* bytes, std::size_t count);
    void write_failed();

    WriterPool& pool_;
    OrderedOutput& output_;
    Messages messages_;  // formats reports into the current job's part
    FileMaker maker_;    // the current job's file
    FileJob* job_ = nullptr;
    bool failed_ = false;                  // something was left out
    bool fatal_ = false;                   // the run ends at this job
    std::unique_ptr<char[]> copy_buffer_;  // reading the archive where the kernel does not copy
};
