// What the fuzz targets share: the fatal seam and scratch files.
// Every target defines LLVMFuzzerTestOneInput; libFuzzer or replay_main.cpp calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/// Thrown by this build's end_process: a fatal message ends one input, not the process.
struct ProcessEnd {
    int status;
};

/// A directory of this process's own below the temporary directory, made at first use and
/// removed at exit.
const std::string& scratch_dir();

/// Writes `data` to the scratch file `name`; returns its path.
std::string write_scratch_file(const char* name, const uint8_t* data, size_t size);

/// How one run of the read driver is set up.
struct ReaderRun {
    RunMode mode;
    int compress_mode;  // 0: plain; otherwise read as gzip or zlib
    bool unlink_first;
    int verbosity;
    const char* change_dir;           // or nullptr
    std::string* listing;             // where the listing text goes, or nullptr to drop it
    int threads = 0;                  // as --threads (0: the online processors)
    std::string* messages = nullptr;  // where the messages go, or nullptr for standard error
};

/// Runs read_archive over `data` as the archive, the way the command line would, catching
/// the fatal end. Returns the status the process would end with.
int run_reader(const ReaderRun& run, const uint8_t* data, size_t size);

/// A copy of `data` in which every 512-byte block with the ustar magic carries the right
/// checksum: a mutation of a header otherwise ends the run at the checksum, before anything
/// behind it is reached.
std::vector<uint8_t> with_checksums(const uint8_t* data, size_t size);

/// Stops with a report on standard error: a broken property counts as a crash.
[[noreturn]] void finding(const std::string& what);

/// A finding when a descriptor is still open on a file below the scratch directory.
void check_descriptors();
