// A compression program that the archive goes through (-I PROG): create mode writes through
// it, read modes read through "PROG -d".
#pragma once

#include <string>

#include "common/messages.h"

/// One program run as a filter, from its start to the wait for its end.
class FilterProgram {
   public:
    /// Starts `command` (split into words as a shell would; the first found on PATH), with
    /// "-d" after its words when `decompress`, reading `in` and writing `out`. Ends the run
    /// with the program's name and the reason when it cannot be started. `out_file`, where
    /// not empty, names the file `out` writes (the archive of create mode): a program that
    /// cannot be started or fails leaves no such file, since what it wrote is no archive.
    FilterProgram(const std::string& command, bool decompress, int in, int out, Messages& messages,
                  std::string out_file = std::string());
    FilterProgram(const FilterProgram&) = delete;
    FilterProgram& operator=(const FilterProgram&) = delete;
    /// Waits for the program if finish() did not.
    ~FilterProgram();

    /// Waits for the program's end. Returns true when it exited with status 0; otherwise
    /// says why with its name and makes the run fail. Once waited for, returns the same.
    bool finish();

   private:
    void remove_output();

    std::string name_;
    std::string out_file_;
    long handle_ = -1;
    bool succeeded_ = false;
    Messages& messages_;
};
