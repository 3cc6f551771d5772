// The operating-system seam. Everything the program asks of the platform goes
// through these functions; nothing outside src/platform includes a system header.
//
// Conventions: a negative result (or false) means failure, and the platform's
// error number is then left for the report (platform_error()).
// Interrupted calls are retried inside the layer, never seen by callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/entry.h"

// Longest path text a path buffer holds, without its terminating NUL.
#if defined(_WIN32)
inline constexpr int PLATFORM_PATH_MAX = 259;
#else
inline constexpr int PLATFORM_PATH_MAX = 4096;
#endif

// Whether '\' separates path components as '/' does.
#if defined(_WIN32)
inline constexpr bool PLATFORM_BACKSLASH_SEPARATES = true;
#else
inline constexpr bool PLATFORM_BACKSLASH_SEPARATES = false;
#endif

// ---- process -------------------------------------------------------------

/// Makes untranslated (binary) opening the default. Empty where files are always binary.
void platform_init_binary_mode();
/// Makes a write to a pipe without reader fail like any other write instead of ending the
/// process. Empty where that is how writes behave anyway.
void platform_init_broken_pipe();
/// Starts the socket layer. Returns 0 on success, non-zero when it cannot be started.
int platform_socket_startup();
/// Ends the process at once with `status`; no buffers are flushed.
[[noreturn]] void platform_exit(int status);

// ---- errors --------------------------------------------------------------

/// The error number left by the last failed platform call.
int platform_error();
/// The platform's text for an error number.
const char* platform_error_text(int err);
/// Error numbers for reports that no failed call explains.
int platform_error_not_supported();
int platform_error_not_permitted();
int platform_error_exists();

/// What an error number means, where extraction decides by it.
enum class ErrorKind {
    missing,        // no such file or directory
    exists,         // something is at the name already
    not_directory,  // a component on the way is not a directory
    loop,           // a symbolic link where none is followed, or too many of them
    is_directory,   // a directory where something else was asked for
    other,
};
/// The kind of the error number `err`.
ErrorKind platform_error_kind(int err);

// ---- descriptors ---------------------------------------------------------

/// Opens `path` read-only. Returns a descriptor, or -1.
int platform_open_read(const char* path);
/// Opens the regular file `path` read-only, never following a final symbolic link nor
/// blocking on a FIFO; fails when `path` is not a regular file. Returns a descriptor, or -1.
int platform_open_regular(const char* path);
/// Creates or truncates `path` write-only with owner-only permissions. Returns a descriptor, or -1.
int platform_create_archive(const char* path);
/// One read of at most `count` bytes. Returns the count read (0 at end of input), or -1.
long platform_read(int fd, void* buffer, std::size_t count);
/// Writes all `count` bytes, continuing after partial writes. Returns the count written,
/// which is less than `count` only when a write failed (then errno is set), or -1 when
/// nothing could be written.
long platform_write(int fd, const void* buffer, std::size_t count);
/// Closes a descriptor (file or socket). Returns 0, or -1.
int platform_close(int fd);
/// Copies up to `count` bytes from the position of `in` to the position of `out` inside the
/// kernel. Returns the count copied (0 at the end of input), or -1 when it cannot.
long platform_copy_between(int in, int out, uint64_t count);
/// Size of the regular file open on `fd`, or -1 when it is not a regular file.
int64_t platform_regular_file_size(int fd);
/// Moves the position of `fd` forward by `offset` bytes. Returns 0, or -1.
int platform_skip_forward(int fd, int64_t offset);

// ---- files and directories -------------------------------------------------

/// Attributes of `path`, not following a final symbolic link; a device's own numbers in
/// device_major and device_minor. Returns 0, or -1.
int platform_stat(const char* path, EntryStat* stat);
/// Changes the working directory. Returns 0, or -1.
int platform_chdir(const char* path);
/// Puts the working-directory text into `buffer` (`size` bytes with the NUL). Returns 0, or -1.
int platform_getcwd(char* buffer, std::size_t size);
/// Reads the target of the symbolic link `path` into `buffer` without a NUL.
/// Returns the length of the whole target (which may exceed `size`), or -1.
long platform_readlink(const char* path, char* buffer, std::size_t size);

/// A remembered working directory, to return to after a walk.
struct SavedDir {
    int handle;
};
/// Remembers the current working directory. Returns 0, or -1.
int platform_save_cwd(SavedDir* saved);
/// Returns to a remembered directory. Returns 0, or -1.
int platform_restore_cwd(const SavedDir* saved);
/// Forgets a remembered directory.
void platform_release_cwd(SavedDir* saved);

/// An open enumeration of the working directory.
struct DirScan {
    void* handle;
};
/// Opens the enumeration of the working directory. Returns 0, or -1.
int platform_dir_open(DirScan* scan);
/// The next name (including "." and ".."), or nullptr at the end or on failure;
/// after nullptr, platform_error() is 0 at the end and the error number otherwise.
const char* platform_dir_next(DirScan* scan);
/// Closes the enumeration. Returns 0, or -1.
int platform_dir_close(DirScan* scan);

// ---- extraction beneath one directory ----------------------------------------
//
// Extraction makes everything through one open handle of the extraction directory (the
// root): an entry's parent directory is opened beneath it, then the entry is made in that
// directory by its last name, which is never followed when it is a symbolic link. Names
// given to the *_at calls are one component: no separator, never "." or "..".

/// An open directory that names are made in.
using DirHandle = intptr_t;
inline constexpr DirHandle NO_DIR = -1;

/// An extracted regular file open for writing.
using FileHandle = intptr_t;
inline constexpr FileHandle NO_FILE = -1;

/// The process's file-mode creation mask, read without changing it.
uint32_t platform_umask();

/// Opens the working directory as the root of an extraction. Returns NO_DIR on failure.
DirHandle platform_open_root();
/// Opens the directory `path` (components separated by '/', none of them "..") beneath
/// `root`. Symbolic links on the way are followed as long as they stay beneath root; one
/// that leads out (an absolute target, ".." above root, a /proc link) fails with
/// platform_error_outside(). Where the system cannot resolve beneath a directory (Linux
/// before 5.6: openat2 missing), this is platform_open_walk(). Returns NO_DIR on failure.
DirHandle platform_open_beneath(DirHandle root, const char* path);
/// Opens `path` below `root` a component at a time, following no symbolic link at all:
/// one on the way fails with platform_error_outside(). Returns NO_DIR on failure.
DirHandle platform_open_walk(DirHandle root, const char* path);
/// Opens the directory `name` in `dir` to make names in, never following a symbolic link
/// (a link at the name fails as not a directory). Returns NO_DIR on failure.
DirHandle platform_open_dir_at(DirHandle dir, const char* name);
/// Opens the directory `name` in `dir` to change its mode and times, never following a
/// symbolic link. Returns NO_DIR on failure.
DirHandle platform_open_dir_to_change(DirHandle dir, const char* name);
/// Closes an open directory.
void platform_close_dir(DirHandle dir);
/// The error number of a path that would leave the root.
int platform_error_outside();

/// Attributes of `name` in `dir`, not following a symbolic link (file-type code and
/// permission bits, size, device and inode). Returns 0, or -1.
int platform_stat_at(DirHandle dir, const char* name, EntryStat* stat);
/// Attributes of an open directory (device and inode tell it apart). Returns 0, or -1.
int platform_dir_stat(DirHandle dir, EntryStat* stat);
/// Creates the directory `name` in `dir` with `mode` less the umask. Returns 0, or -1.
int platform_mkdir_at(DirHandle dir, const char* name, uint32_t mode);
/// Creates the regular file `name` in `dir` for writing, with `mode` less the umask, or
/// empties the regular file that is there; `*created` tells which. A file there with other
/// names is replaced by a new one, so that they keep their data. Never follows a symbolic
/// link at the name and never opens anything but a regular file: a link, a directory or
/// another kind of file there makes it fail. Returns NO_FILE on failure.
FileHandle platform_create_file_at(DirHandle dir, const char* name, uint32_t mode, bool* created);
/// Creates the symbolic link `name` in `dir` with the target text `target`. Returns 0, or -1.
int platform_symlink_at(const char* target, DirHandle dir, const char* name);
/// Makes `name` in `dir` another name of `target_name` in `target_dir`, not following a
/// symbolic link there. Returns 0, or -1.
int platform_link_at(DirHandle target_dir, const char* target_name, DirHandle dir,
                     const char* name);
/// Deletes the non-directory `name` in `dir` (a symbolic link itself). Returns 0, or -1.
int platform_unlink_at(DirHandle dir, const char* name);
/// Deletes the directory `name` in `dir` if it is empty. Returns 0, or -1.
int platform_remove_empty_dir_at(DirHandle dir, const char* name);
/// Creates the FIFO `name` in `dir` with `mode` less the umask. Returns 0, or -1.
int platform_mkfifo_at(DirHandle dir, const char* name, uint32_t mode);
/// Sets access and modification time of `name` in `dir` (a symbolic link itself, never its
/// target). Returns 0, or -1.
int platform_set_times_at(DirHandle dir, const char* name, int64_t mtime, uint32_t nsec);
/// Sets the permission bits of a directory opened to change. Returns 0, or -1.
int platform_dir_set_mode(DirHandle dir, uint32_t mode);
/// Sets access and modification time of a directory opened to change. Returns 0, or -1.
int platform_dir_set_times(DirHandle dir, int64_t mtime, uint32_t nsec);

/// Writes all `count` bytes at the file's position. Returns the count written (less only
/// on failure).
long platform_file_write(FileHandle file, const void* buffer, std::size_t count);
/// Writes all `count` bytes at `offset`, leaving the position alone. Returns the count
/// written (less only on failure).
long platform_file_write_at(FileHandle file, int64_t offset, const void* buffer, std::size_t count);
/// Makes the file `size` bytes long (a hole where it grows). Returns 0, or -1.
int platform_file_set_size(FileHandle file, int64_t size);
/// Copies up to `count` bytes from the position of `fd` to the end of `file` inside the
/// kernel. Returns the count copied (0 at the end of input), or -1 when it cannot (the
/// caller then reads and writes itself).
long platform_copy_to_file(int fd, FileHandle file, std::size_t count);
/// Sets the permission bits of the open file. Returns 0, or -1.
int platform_file_set_mode(FileHandle file, uint32_t mode);
/// Sets access and modification time of the open file. Returns 0, or -1.
int platform_file_set_times(FileHandle file, int64_t mtime, uint32_t nsec);
/// Closes the file. Returns 0, or -1 when its data may not have been stored.
int platform_file_close(FileHandle file);

// ---- time ------------------------------------------------------------------

/// Broken-down local time.
struct LocalTime {
    int year;    // calendar year, e.g. 2006
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60
};
/// Converts seconds since 1970-01-01 00:00:00 UTC to local time. Returns 0, or -1.
int platform_localtime(int64_t time, LocalTime* out);

// ---- network ---------------------------------------------------------------

/// One IPv4 stream address: the address and port in network byte order.
struct NetAddress {
    uint32_t address;
    uint16_t port;
};
/// Looks up the IPv4 stream addresses of `host` for port `service`. Returns the number
/// found (up to `max`) or -1 when the lookup fails; 0 when it succeeds with none.
int platform_resolve(const char* host, const char* service, NetAddress* out, int max);
/// Creates a TCP socket and connects it. Returns the socket, or -1 with the socket
/// layer's error number in `error`.
int platform_connect(const NetAddress* address, int* error);
/// Sends `count` bytes (one call). Returns the count sent, or -1.
long platform_send(int sock, const void* buffer, std::size_t count);
/// One receive of at most `count` bytes. Returns the count (0 when closed), or -1.
long platform_recv(int sock, void* buffer, std::size_t count);
/// Host-to-network byte order.
uint32_t platform_htonl(uint32_t value);
uint16_t platform_htons(uint16_t value);
