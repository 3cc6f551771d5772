// The program's messages on standard error.
#pragma once

/// Writes "Could not <action> \"<path>\": <error text>\n" in seven unbuffered writes to
/// descriptor 2, with the error left by the last failed platform call. The run goes on.
void report_failure(const char* action, const char* path);

/// Like report_failure, with the error number `err` instead of the last call's.
void report_failure_error(const char* action, const char* path, int err);

/// Writes `message` to descriptor 2 with one unbuffered write of exactly its length.
void write_message(const char* message);

/// Writes `message` like write_message, closes descriptor 0 and ends the process with status 1.
[[noreturn]] void fatal(const char* message);

/// Ends the process with `status`. The one exit of the program after start-up; a test or
/// fuzz build may replace it (it lives in a file of its own).
[[noreturn]] void end_process(int status);
