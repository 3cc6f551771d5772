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

// Copies inside the kernel pay off from this many bytes on; one call copies at most
// PLATFORM_KERNEL_COPY_MAX.
inline constexpr uint64_t PLATFORM_KERNEL_COPY_MIN = 256 * 1024;
inline constexpr uint64_t PLATFORM_KERNEL_COPY_MAX = 1 << 30;

// ---- process -------------------------------------------------------------

/// Makes untranslated (binary) opening the default. Empty where files are always binary.
void platform_init_binary_mode();
/// Makes a write to a pipe without reader fail like any other write instead of ending the
/// process. Empty where that is how writes behave anyway.
void platform_init_broken_pipe();
/// Starts the socket layer. Returns 0 on success, non-zero when it cannot be started.
int platform_socket_startup();
/// How many processors this process may run on (at least 1).
int platform_usable_cpus();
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
int platform_error_is_directory();

// ---- descriptors ---------------------------------------------------------

/// A descriptor of its own for standard input (the archive read from "-"). Returns it, or -1.
int platform_standard_input();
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
/// Closes a descriptor. Returns 0, or -1.
int platform_close(int fd);
/// Copies up to `count` bytes from the position of `in` to the position of `out` inside the
/// kernel. Returns the count copied (0 at the end of input), or -1 when it cannot.
long platform_copy_between(int in, int out, uint64_t count);
/// Whether `fd` is open on a directory.
bool platform_is_directory(int fd);
/// Size of the regular file open on `fd`, or -1 when it is not a regular file.
int64_t platform_regular_file_size(int fd);
/// Moves the position of `fd` forward by `offset` bytes. Returns 0, or -1.
int platform_skip_forward(int fd, int64_t offset);

// ---- files and directories -------------------------------------------------

/// Attributes of `path`, not following a final symbolic link; a device's own numbers in
/// device_major and device_minor. Returns 0, or -1.
int platform_stat(const char* path, EntryStat* stat);
/// Creates one directory with default permissions. Returns 0, or -1.
int platform_mkdir(const char* path);
/// Deletes one non-directory name. Returns 0, or -1.
int platform_unlink(const char* path);
/// Changes the working directory. Returns 0, or -1.
int platform_chdir(const char* path);
/// Puts the working-directory text into `buffer` (`size` bytes with the NUL). Returns 0, or -1.
int platform_getcwd(char* buffer, std::size_t size);
/// Reads the target of the symbolic link `path` into `buffer` without a NUL.
/// Returns the length of the whole target (which may exceed `size`), or -1.
long platform_readlink(const char* path, char* buffer, std::size_t size);

/// A remembered working directory, to return to after a walk.
struct SavedDir {
    intptr_t handle;  // a directory descriptor, or (Windows) the directory's text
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

// ---- extracted files --------------------------------------------------------

/// An extracted regular file open for writing.
using FileHandle = intptr_t;
inline constexpr FileHandle NO_FILE = -1;

/// Creates (or truncates) a regular file for writing. Never follows a symbolic link at
/// `path` itself, and never opens anything but a regular file. Returns NO_FILE on failure.
FileHandle platform_create_file(const char* path);
/// Writes all `count` bytes. Returns the count written (less only on failure).
long platform_file_write(FileHandle file, const void* buffer, std::size_t count);
/// Copies up to `count` bytes from the position of `fd` to the end of `file` inside the
/// kernel. Returns the count copied (0 at the end of input), or -1 when it cannot (the
/// caller then reads and writes itself).
long platform_copy_to_file(int fd, FileHandle file, std::size_t count);
/// Sets access and modification time of the open file to `mtime`. Returns 0, or -1.
int platform_file_set_times(FileHandle file, int64_t mtime);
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
/// Milliseconds of a clock that only moves forward (its start is unspecified).
uint64_t platform_monotonic_ms();
/// Whether `fd` is a terminal.
bool platform_is_terminal(int fd);
/// Whether descriptors `a` and `b` are the same terminal.
bool platform_same_terminal(int a, int b);

/// Converts a local date and time to seconds since 1970-01-01 00:00:00 UTC. Returns 0, or -1.
int platform_local_to_utc(int year, int month, int day, int hour, int minute, int second,
                          int64_t* out);

// ---- network ---------------------------------------------------------------

/// One IPv4 stream address: the address and port in network byte order.
struct NetAddress {
    uint32_t address;
    uint16_t port;
};
/// Looks up the IPv4 stream addresses of `host` for port `service`. Returns the number
/// found (up to `max`) or -1 when the lookup fails; 0 when it succeeds with none.
int platform_resolve(const char* host, const char* service, NetAddress* out, int max);
/// A connected socket.
using SocketHandle = intptr_t;
inline constexpr SocketHandle NO_SOCKET = -1;
/// Creates a TCP socket and connects it. Returns the socket, or NO_SOCKET with the socket
/// layer's error number in `error`.
SocketHandle platform_connect(const NetAddress* address, int* error);
/// Sends `count` bytes (one call). Returns the count sent, or -1.
long platform_send(SocketHandle sock, const void* buffer, std::size_t count);
/// One receive of at most `count` bytes. Returns the count (0 when closed), or -1.
long platform_recv(SocketHandle sock, void* buffer, std::size_t count);
/// Closes a socket. Returns 0, or -1.
int platform_close_socket(SocketHandle sock);
/// Host-to-network byte order.
uint32_t platform_htonl(uint32_t value);
uint16_t platform_htons(uint16_t value);

// ---- shared libraries (POSIX) ---------------------------------------------------

/// Loads the shared library `name` (a file name the dynamic loader finds, such as
/// "libcurl.so.4"), resolving all its symbols now. Returns its handle, or nullptr.
void* platform_library_open(const char* name);
/// The address of the function `symbol` of a loaded library, or nullptr.
void* platform_library_symbol(void* library, const char* symbol);

// ---- HTTPS through the system's client (Windows: WinHTTP) -----------------------

/// One HTTPS request with its response header received.
struct HttpsRequest;
/// Sends a GET for `target` (percent-encoded, beginning with '/') to `host` port `port`
/// over TLS, the certificate checked against the system's store, redirects not followed,
/// and waits for the response header. Returns the request, or nullptr with the client's
/// reason in `reason` (`reason_size` bytes with the NUL).
HttpsRequest* platform_https_open(const char* host, int port, const char* target, char* reason,
                                  std::size_t reason_size);
/// The response's status code.
int platform_https_status(const HttpsRequest* request);
/// The response's Content-Length, or -1 when it has none.
int64_t platform_https_length(const HttpsRequest* request);
/// Copies the response's Location (UTF-8, with a NUL) into `buffer`. Returns its length,
/// -1 when there is none, or -2 when it does not fit in `size` bytes.
long platform_https_location(const HttpsRequest* request, char* buffer, std::size_t size);
/// Reads at most `count` body bytes. Returns the count, 0 at the end of the body, or -1
/// with the client's reason in `reason`.
long platform_https_read(HttpsRequest* request, void* buffer, std::size_t count, char* reason,
                         std::size_t reason_size);
/// Ends the request and frees it.
void platform_https_close(HttpsRequest* request);
