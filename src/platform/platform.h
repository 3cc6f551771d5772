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

// ---- directories and the objects in them (create mode) -----------------------

/// An open directory: the objects in it are reached by their names in it, whatever the
/// length of the path that leads there, and its names can be read.
struct OpenDir {
    void* handle = nullptr;  // the platform's own state; nullptr while not open
};

/// Opens the directory `name` in `parent` (nullptr: the working directory). A final
/// symbolic link is followed only with `follow`. Returns 0, or -1.
int platform_open_dir(const OpenDir* parent, const char* name, bool follow, OpenDir* out);
/// The next name of `dir` ("." and ".." included), or nullptr at the end or on failure;
/// after nullptr, platform_error() is 0 at the end and the error number otherwise.
const char* platform_read_dir(OpenDir* dir);
/// Closes `dir` (its handle becomes nullptr). Returns 0, or -1.
int platform_close_dir(OpenDir* dir);
/// Attributes of the directory `dir` itself. Returns 0, or -1.
int platform_stat_dir(const OpenDir* dir, EntryStat* stat);
/// Attributes of `name` in `dir` (nullptr: the working directory), of what a final symbolic
/// link points to only with `follow`; as platform_stat() otherwise. Returns 0, or -1.
int platform_stat_in(const OpenDir* dir, const char* name, bool follow, EntryStat* stat);
/// Opens the regular file `name` in `dir` (nullptr: the working directory) read-only,
/// following a final symbolic link only with `follow`, never blocking on a FIFO; fails when
/// it is not a regular file. Returns a descriptor, or -1.
int platform_open_regular_in(const OpenDir* dir, const char* name, bool follow);
/// Reads the target of the symbolic link `name` in `dir` (nullptr: the working directory)
/// into `buffer` without a NUL. Returns the length of the whole target (which may exceed
/// `size`), or -1.
long platform_readlink_in(const OpenDir* dir, const char* name, char* buffer, std::size_t size);
/// Attributes of the object open on `fd`. Returns 0, or -1.
int platform_stat_fd(int fd, EntryStat* stat);
/// Whether `err` says that the process or the system has no descriptor left.
bool platform_error_is_descriptor_limit(int err);

// ---- users and groups ------------------------------------------------------

/// Puts the name of user `uid` (of group `gid`) into `buffer` (`size` bytes with the NUL).
/// Returns 0, or -1 when there is no such name or it does not fit.
int platform_user_name(uint32_t uid, char* buffer, std::size_t size);
int platform_group_name(uint32_t gid, char* buffer, std::size_t size);
/// The id of the user (group) called `name`. Returns 0, or -1 when there is none.
int platform_user_id(const char* name, uint32_t* uid);
int platform_group_id(const char* name, uint32_t* gid);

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
