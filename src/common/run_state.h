// The global run state: set up by the command line, shared by the drivers for the whole run.
#pragma once

#include <cstdint>

#include "platform/platform.h"

/// Number of 'v' letters (plus one in list mode).
extern int verbosity;
/// 0 none; 1 'z' or a compression-program option; 2 'j' or 'I'.
extern int compress_mode;
/// 'U': delete each file before extracting it.
extern bool unlink_first;
/// The archive descriptor (read modes: the source; create mode: the destination).
extern int archive_fd;
/// Whether archive_fd is a socket.
extern bool input_is_socket;

/// Path of the current entry (read modes), NUL-terminated; empty when the first byte is NUL.
extern char path_buffer[PLATFORM_PATH_MAX + 1];
/// Link target of the current entry, NUL-terminated.
extern char link_buffer[PLATFORM_PATH_MAX + 1];

/// Bytes written to the archive so far (create mode); a multiple of 512 between entries.
extern uint64_t archive_bytes;
/// Working-directory text stripped from archived names (create mode); length 0 strips nothing.
extern char cwd_prefix[PLATFORM_PATH_MAX + 1];
extern int cwd_prefix_len;

/// One file archived under several names.
struct HardLink {
    char* name;       // the whole archived name of its first entry
    uint64_t device;  // st_holding_dev
    uint64_t inode;
    HardLink* next;
};
/// Files with several names archived so far, newest first.
extern HardLink* hardlink_list;

/// Exit status the run ends with when it reaches its end: 1 once an entry was left out
/// for a reason the user must see in the status (a file that could not be created or
/// archived).
extern int run_status;

/// Puts the run state back as it is at program start: closes archive_fd, frees the hard-link
/// list. For harnesses that run the drivers many times in one process.
void reset_run_state();
