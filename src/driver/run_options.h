// The parsed command line: what one run of the program does. Const once parsed.
#pragma once

#include <string>
#include <vector>

/// The command of a run.
enum class RunMode { create, extract, list };

/// What a compression letter or option asked for.
enum class CompressionRequest {
    none,
    gzip,   // 'z' or a compression-program option
    other,  // 'j' or 'I'
};

struct RunOptions {
    RunMode mode = RunMode::list;
    int verbosity = 0;  // the number of 'v' letters
    CompressionRequest compression = CompressionRequest::none;
    bool unlink_first = false;          // 'U': delete each file before extracting it
    std::string archive_name;           // the archive argument
    std::vector<std::string> operands;  // create mode's operands, options taken out
    bool has_change_dir = false;        // whether "-C DIR" was given (the last one counts)
    std::string change_dir;
    std::string ca_file;  // "--cacert FILE": the certificates HTTPS trusts, or empty
};
