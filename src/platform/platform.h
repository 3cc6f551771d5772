// The operating-system seam. Everything the program asks of the platform goes
// through these functions; nothing outside src/platform includes a system header.
//
// Conventions: a negative result (or false) means failure, and the platform's
// error number is then left for the report (platform_error()).
// Interrupted calls are retried inside the layer, never seen by callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_stat.h"

// Longest path text a path buffer holds, without its terminating NUL (on Windows too, where
// paths go to the system in their "\\?\" form).
inline constexpr int PLATFORM_PATH_MAX = 4096;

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
/// Tells the processor that this thread waits in a loop for another one (a pause).
void platform_spin_pause();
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

/// A descriptor of its own for standard input (the archive read from "-"). Returns it, or -1.
int platform_standard_input();
/// Opens `path` read-only. Returns a descriptor, or -1.
int platform_open_read(const char* path);
/// Creates or truncates `path` write-only, readable and writable by all less the umask.
/// Returns a descriptor, or -1.
int platform_create_archive(const char* path);
/// One read of at most `count` bytes. Returns the count read (0 at end of input), or -1.
long platform_read(int fd, void* buffer, std::size_t count);
/// Writes all `count` bytes, continuing after partial writes. Returns the count written,
/// which is less than `count` only when a write failed (then errno is set), or -1 when
/// nothing could be written.
long platform_write(int fd, const void* buffer, std::size_t count);
/// A second descriptor of what `fd` is open on (sharing its position). Returns it, or -1.
int platform_duplicate(int fd);
/// Moves the position of `fd` back to the start. Returns 0, or -1.
int platform_rewind(int fd);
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

// ---- archives changed in place (append, update, delete) ---------------------

/// Opens `path` for reading and writing, creating it (empty, owner-only permissions) when
/// `create` and it does not exist. Returns a descriptor, or -1.
int platform_open_update(const char* path, bool create);
/// Writes all `count` bytes at `offset` of the file open on `fd`; where the position moves
/// with it (Windows), it is left after them. Returns the count written, less than `count`
/// only when a write failed, or -1.
long platform_write_at(int fd, const void* buffer, std::size_t count, int64_t offset);
/// Moves the position of `fd` to `offset`. Returns 0, or -1.
int platform_seek(int fd, int64_t offset);
/// Cuts or extends the file open on `fd` to `size` bytes. Returns 0, or -1.
int platform_set_file_size(int fd, int64_t size);
/// Asks the system to put what was written to `fd` on its device. Returns 0, or -1.
int platform_sync(int fd);
/// Removes the file `path` (never a directory). Returns 0, or -1.
int platform_remove_file(const char* path);
/// Opens the process's terminal (its controlling terminal, or the console) for reading the
/// answers to questions. Returns a descriptor, or -1 when there is none.
int platform_open_terminal();

// ---- files and directories -------------------------------------------------

/// Attributes of `path`, not following a final symbolic link; a device's own numbers in
/// device_major and device_minor. Returns 0, or -1.
int platform_stat(const char* path, EntryStat* stat);
/// Changes the working directory. Returns 0, or -1.
int platform_chdir(const char* path);
/// Puts the working-directory text into `buffer` (`size` bytes with the NUL). Returns 0, or -1.
int platform_getcwd(char* buffer, std::size_t size);

// ---- directories and the objects in them (create mode) -----------------------

/// A directory of the tree being archived, open: the objects in it are reached by their
/// names in it, whatever the length of the path that leads there, and its names can be
/// read.
struct SourceDir {
    void* handle = nullptr;  // the platform's own state; nullptr while not open
};

/// Opens the directory `name` in `parent` (nullptr: the working directory). A final
/// symbolic link is followed only with `follow`. Returns 0, or -1.
int platform_open_source_dir(const SourceDir* parent, const char* name, bool follow,
                             SourceDir* out);
/// The next name of `dir` ("." and ".." included), or nullptr at the end or on failure;
/// after nullptr, platform_error() is 0 at the end and the error number otherwise.
const char* platform_read_source_dir(SourceDir* dir);
/// Closes `dir` (its handle becomes nullptr). Returns 0, or -1.
int platform_close_source_dir(SourceDir* dir);
/// Attributes of the directory `dir` itself. Returns 0, or -1.
int platform_stat_source_dir(const SourceDir* dir, EntryStat* stat);
/// Attributes of `name` in `dir` (nullptr: the working directory), of what a final symbolic
/// link points to only with `follow`; as platform_stat() otherwise. Returns 0, or -1.
int platform_stat_in(const SourceDir* dir, const char* name, bool follow, EntryStat* stat);
/// Opens the regular file `name` in `dir` (nullptr: the working directory) read-only,
/// following a final symbolic link only with `follow`, never blocking on a FIFO; fails when
/// it is not a regular file. Returns a descriptor, or -1.
int platform_open_regular_in(const SourceDir* dir, const char* name, bool follow);
/// As platform_open_regular_in(), except that where telling a regular file takes a call of
/// its own it is left out: platform_check_regular() on the descriptor makes it (in another
/// thread, say) before anything is read. Returns a descriptor, or -1.
int platform_open_unchecked_in(const SourceDir* dir, const char* name, bool follow);
/// Whether the descriptor from platform_open_unchecked_in() is a regular file's. Returns 0,
/// or -1 (the error EINVAL where it is something else).
int platform_check_regular(int fd);
/// Reads the target of the symbolic link `name` in `dir` (nullptr: the working directory)
/// into `buffer` without a NUL. Returns the length of the whole target (which may exceed
/// `size`), or -1.
long platform_readlink_in(const SourceDir* dir, const char* name, char* buffer, std::size_t size);
/// Attributes of the object open on `fd`. Returns 0, or -1.
int platform_stat_fd(int fd, EntryStat* stat);
/// The next stretch of data at or after `from` in the regular file open on `fd`, as its
/// file system keeps it: [*start, *end). Returns 1 with a stretch, 0 when only a hole
/// follows, -1 when the system cannot tell (Windows: never asked).
int platform_next_data(int fd, int64_t from, int64_t* start, int64_t* end);
/// Moves the read position of `fd` to `offset`. Returns 0, or -1.
int platform_seek_to(int fd, int64_t offset);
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

// ---- extraction beneath one directory ----------------------------------------
//
// Extraction makes everything through one open handle of the extraction directory (the
// root): an entry's parent directory is opened beneath it, then the entry is made in that
// directory by its last name, which is never followed when it is a symbolic link. Names
// given to the *_at calls are one component: no separator, never "." or "..".

/// An open directory that names are made in. On Linux a descriptor of the directory: the
/// handle keeps naming the directory it was opened as, whatever later happens to its name,
/// which is what the extraction's shared directory handles rely on. On Windows it stands for
/// the directory's path string (the runtime has no calls relative to a directory): each
/// call joins its name to that path again, so that promise holds on Linux only.
using DirHandle = intptr_t;
inline constexpr DirHandle NO_DIR = -1;

/// An extracted regular file open for writing.
using FileHandle = intptr_t;
inline constexpr FileHandle NO_FILE = -1;

/// The process's file-mode creation mask, read without changing it.
uint32_t platform_umask();

/// Opens the working directory as the root of an extraction. Returns NO_DIR on failure.
DirHandle platform_open_root();
/// Opens the file system's root directory as the root of an extraction (-P). Returns
/// NO_DIR on failure.
DirHandle platform_open_file_system_root();
/// Opens the directory `path` (components separated by '/', none of them "..") beneath
/// `root`. Symbolic links on the way are followed as long as they stay beneath root (when
/// root is "/", an absolute target too, resolved from it); one that leads out (an absolute
/// target, ".." above root, a /proc link) fails with
/// platform_error_outside(). Where the system cannot resolve beneath a directory (Linux
/// before 5.6: openat2 missing), this is platform_open_walk(). Returns NO_DIR on failure.
DirHandle platform_open_beneath(DirHandle root, const char* path);
/// Opens the directory `path` beneath `root` like platform_open_beneath(), but a symbolic
/// link anywhere on the way fails, with an error of the kind ErrorKind::loop.
DirHandle platform_open_beneath_no_links(DirHandle root, const char* path);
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
/// Appends to `names` the names in the directory `name` in `dir` (not "." and ".."), never
/// following a symbolic link at the name. Returns 0, or -1.
int platform_list_dir_at(DirHandle dir, const char* name, std::vector<std::string>* names);
/// Appends to `names` the names in the open directory `dir` itself (not "." and "..").
/// Returns 0, or -1.
int platform_list_open_dir(DirHandle dir, std::vector<std::string>* names);
/// Gives `from_name` in `from_dir` the name `to_name` in `to_dir`, neither followed when a
/// symbolic link (an empty directory at the new name is replaced). Returns 0, or -1.
int platform_rename_at(DirHandle from_dir, const char* from_name, DirHandle to_dir,
                       const char* to_name);
/// Creates the FIFO `name` in `dir` with `mode` less the umask. Returns 0, or -1.
int platform_mkfifo_at(DirHandle dir, const char* name, uint32_t mode);
/// Sets access and modification time of `name` in `dir` (a symbolic link itself, never its
/// target). Returns 0, or -1.
int platform_set_times_at(DirHandle dir, const char* name, int64_t mtime, uint32_t nsec);
/// Sets the permission bits of a directory opened to change. Returns 0, or -1.
int platform_dir_set_mode(DirHandle dir, uint32_t mode);
/// Sets the permission bits of `name` in `dir` (a FIFO), never following a symbolic link at
/// the name. Returns 0, or -1 (also where the system cannot do it without following).
int platform_set_mode_at(DirHandle dir, const char* name, uint32_t mode);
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

// ---- extended attributes -------------------------------------------------------
/// Whether files here have extended attributes (false on Windows).
bool platform_keeps_xattrs();
/// The largest value or list of names an extended attribute call gives (Linux's limit).
inline constexpr std::size_t PLATFORM_XATTR_MAX = 64 * 1024;
/// Puts the names of the extended attributes of the file open on `fd`, each ended by a
/// NUL, into `buffer` (`size` bytes). Returns the bytes used, or -1 (none such on Windows).
long platform_file_xattr_names(int fd, char* buffer, std::size_t size);
/// Puts the value of the attribute `name` of the file open on `fd` into `buffer`. Returns
/// its length, or -1.
long platform_file_xattr_value(int fd, const char* name, char* buffer, std::size_t size);
/// Sets the attribute `name` of the open file to the `size` bytes at `value`. Returns 0, or -1.
int platform_file_set_xattr(FileHandle file, const char* name, const void* value, std::size_t size);
/// Opens `name` in `dir` (nullptr: the working directory) for its attributes alone,
/// following a final symbolic link only with `follow` (a link is opened itself). Returns a
/// descriptor for the
/// *_xattr_* calls above and the ACL calls, or -1.
int platform_open_attributes_in(const SourceDir* dir, const char* name, bool follow);
/// The same for `name` in the extraction directory `dir`, never following a link at the name.
int platform_open_attributes_at(DirHandle dir, const char* name);
/// Sets the attribute `name` of a directory opened to change (of what `fd` from
/// platform_open_attributes_at() is open on). Returns 0, or -1.
int platform_dir_set_xattr(DirHandle dir, const char* name, const void* value, std::size_t size);
int platform_fd_set_xattr(int fd, const char* name, const void* value, std::size_t size);

// ---- POSIX ACLs (libacl, loaded when first asked for) -------------------------------
/// The ACL library of a run, loaded by its first use; what it gives is the text form of
/// ACLs ("user::rw-\nuser:joe:r--\n..."), as getfacl shows them.
class AclLibrary {
   public:
    AclLibrary();
    ~AclLibrary();
    AclLibrary(const AclLibrary&) = delete;
    AclLibrary& operator=(const AclLibrary&) = delete;
    /// Loads the library unless loaded. Returns true when it can be used; otherwise
    /// `*library` and `*missing` (a function it lacks, or nullptr) say why.
    bool load(const char** library, const char** missing);
    /// Puts the access ACL (`default_acl`: the default ACL of a directory) of the object open
    /// on `fd` into `*text`: empty when it has none beyond its permission bits unless
    /// `plain_too` (a default ACL: empty when there is none). Returns 0, or -1.
    int text_of(int fd, bool default_acl, bool plain_too, std::string* text) const;
    /// Gives the object open on `fd` the ACL `text` (access, or a directory's default).
    /// Returns 0, or -1 (the text unreadable: an error of its own kind, EINVAL).
    int set(int fd, bool default_acl, const std::string& text) const;
    /// The descriptor of an extracted file or of a directory opened to change (a FileHandle
    /// or a DirHandle), for set(); meaningful where ACLs are kept (Linux).
    static int fd_of(intptr_t handle) { return static_cast<int>(handle); }

   private:
    struct Functions;
    Functions* functions_ = nullptr;
};

// ---- SELinux ---------------------------------------------------------------------------
/// Whether the running kernel enforces SELinux labels (selinuxfs is there). Labels are the
/// extended attribute "security.selinux".
bool platform_has_selinux();
/// Whether `err` says that an object has no extended attribute of the name asked for.
bool platform_error_is_no_attribute(int err);

// ---- owners of what extraction makes -----------------------------------------
/// Whether the process may give files to other users (its effective user is root).
bool platform_may_change_owners();
/// Sets the owner and group of the open file (of a directory opened to change). Returns
/// 0, or -1 (always on Windows, where owners are not set).
int platform_file_set_owner(FileHandle file, uint32_t uid, uint32_t gid);
int platform_dir_set_owner(DirHandle dir, uint32_t uid, uint32_t gid);
/// Sets the owner and group of `name` in `dir`, of a symbolic link itself, never of what
/// it points to. Returns 0, or -1.
int platform_set_owner_at(DirHandle dir, const char* name, uint32_t uid, uint32_t gid);
/// Sets access and modification time of the open file. Returns 0, or -1.
int platform_file_set_times(FileHandle file, int64_t mtime, uint32_t nsec);
/// Closes the file. Returns 0, or -1 when its data may not have been stored.
int platform_file_close(FileHandle file);
/// Copies up to `count` bytes from offset `in_offset` of the regular file `in` to offset
/// `out_offset` of `file` inside the kernel, moving neither file's position. Returns the count
/// copied (0 at the end of `in`), or -1 when it cannot (the caller then reads and writes).
long platform_copy_range(int in, int64_t in_offset, FileHandle file, int64_t out_offset,
                         std::size_t count);
/// Reads up to `count` bytes at `offset` of the regular file `fd`, leaving its position alone.
/// Returns the count read (0 at the end), or -1 (also where the system cannot do it).
long platform_read_at(int fd, void* buffer, std::size_t count, int64_t offset);
/// Reads up to `count` bytes at `offset` of the regular file `fd` in one call, for a reader
/// that keeps its own place in the file: the position of `fd` is left anywhere. Returns the
/// count read (0 at the end), or -1.
long platform_read_from(int fd, void* buffer, std::size_t count, int64_t offset);
/// The position of `fd`, or -1 when it has none (a pipe) or on failure.
int64_t platform_position(int fd);

/// Whether the file system takes the names in `dir` as their bytes alone: two names are the
/// same name only when their bytes are (no case folding, no dropped trailing characters, no
/// short aliases). False where that cannot be told.
bool platform_dir_names_exact(DirHandle dir);

/// What the file system of a directory has left for new objects.
struct FreeSpace {
    uint64_t bytes = 0;   // bytes an unprivileged writer may still fill; UINT64_MAX: no limit
    uint64_t inodes = 0;  // objects that may still be made; UINT64_MAX: no limit
    uint64_t block = 0;   // the unit space is taken in
};
/// What the file system that holds `dir` has left. Returns 0, or -1 when it cannot tell
/// (always on Windows).
int platform_free_space(DirHandle dir, FreeSpace* out);
/// How many descriptors the process may hold open at once, or -1 where it cannot tell
/// (always on Windows). Extraction with writer threads needs both this and the free space
/// to bound what its writers may have in flight: without them (so on Windows) the reader
/// makes every file itself.
long platform_descriptor_limit();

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

/// One stream address, IPv4 or IPv6, as the system's socket calls take it.
struct NetAddress {
    alignas(8) unsigned char bytes[32];  // a sockaddr_in or a sockaddr_in6
    unsigned length = 0;                 // the bytes of it in use
};
/// Looks up the IPv4 and IPv6 stream addresses of `host` (a name or a literal address, IPv6
/// without brackets) for port `service`, in the order the system prefers. Returns the number
/// found (up to `max`) or -1 when the lookup fails; 0 when it succeeds with none.
int platform_resolve(const char* host, const char* service, NetAddress* out, int max);
/// The IPv4 address `address` (network byte order) and port `port` as a NetAddress.
NetAddress platform_ipv4_address(uint32_t address, uint16_t port);
/// A connected socket.
using SocketHandle = intptr_t;
inline constexpr SocketHandle NO_SOCKET = -1;
/// Creates a TCP socket and connects it, waiting at most `timeout_ms` milliseconds (a negative
/// value: as long as the system does). Returns the socket, or NO_SOCKET with the socket layer's
/// error number in `error` (platform_timed_out(error) tells a time-out).
SocketHandle platform_connect(const NetAddress* address, int timeout_ms, int* error);
/// Whether the socket layer's error number `error` says that the time ran out.
bool platform_timed_out(int error);
/// Sends `count` bytes (one call). Returns the count sent, or -1.
long platform_send(SocketHandle sock, const void* buffer, std::size_t count);
/// What platform_recv() returns when no byte came within the time allowed.
inline constexpr long RECV_TIMED_OUT = -2;
/// One receive of at most `count` bytes, waiting at most `timeout_ms` milliseconds for the
/// first (a negative value: without limit). Returns the count (0 when closed), RECV_TIMED_OUT,
/// or -1.
long platform_recv(SocketHandle sock, void* buffer, std::size_t count, int timeout_ms);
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
/// over TLS, redirects not followed, and waits for the response header. The server's
/// certificate is checked against the system's store, or, where `ca_file` names a file
/// (PEM or DER), its chain must lead to one of the file's certificates, checked before the
/// request is sent. Returns the request, or nullptr with the client's reason in `reason`
/// (`reason_size` bytes with the NUL).
HttpsRequest* platform_https_open(const char* host, int port, const char* target,
                                  const char* ca_file, char* reason, std::size_t reason_size);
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

// Programs run as filters (-I PROG).

/// Makes a pipe whose two ends are not inherited by programs started later: fds[0] reads,
/// fds[1] writes. Returns 0, or -1 (platform_error() holds why).
int platform_pipe(int fds[2]);

/// Starts the program `argv[0]` (looked up on PATH when it has no '/') with the arguments
/// `argv` (nullptr-terminated), its standard input `in` and its standard output `out`, the
/// default handling of a broken pipe restored, and this process's environment with the
/// "NAME=value" texts of `extra_env` (nullptr-terminated, or nullptr for none) set in it.
/// `pass_fd`, where not -1, is given to the program as its descriptor 3 (POSIX only: on
/// Windows such a start fails).
/// Returns a handle > 0 for platform_wait_program(), or -1 (platform_error() holds why:
/// ENOENT when there is no such program).
long platform_start_program(const char* const* argv, int in, int out,
                            const char* const* extra_env = nullptr, int pass_fd = -1);

/// Waits for the end of the program started as `handle`. Returns its exit status (0 to
/// 255), 256 + the signal that ended it, or -1 (platform_error() holds why).
int platform_wait_program(long handle);

/// Whether `err` is the error of a write to a pipe whose reader has gone away.
bool platform_error_is_broken_pipe(int err);

/// Ends the process as the signal of a broken pipe ends other programs (where the platform
/// has that signal; otherwise returns, and the caller ends the run).
void platform_die_of_broken_pipe();

/// Waits `ms` milliseconds (--checkpoint-action=sleep).
void platform_sleep_ms(uint64_t ms);

/// From now on counts the deliveries of the signal named `name` ("SIGUSR1" or "USR1"; also
/// HUP and USR2) instead of its default action; interrupted calls go on. Returns
/// false for a name it does not take (on Windows, every one).
bool platform_count_signal(const char* name);

/// The deliveries counted since the last call.
int platform_take_signal_count();

/// Makes the signal named `name` (as platform_count_signal() takes it; also TERM and ALRM)
/// wait for platform_wait_signal() instead of taking its action, in the calling thread and
/// the threads it starts later (--checkpoint-action=wait=SIGNAL; call before any other
/// thread starts). Returns its number, or -1 for a name it does not take (on Windows, every
/// one).
int platform_prepare_signal_wait(const char* name);
/// Waits until the signal `number` prepared so comes.
void platform_wait_signal(int number);

/// Opens the process's terminal (its controlling terminal, or the console) for writing.
/// Returns a descriptor, or -1 when there is none.
int platform_open_terminal_output();

// Signals that ask the run to stop: interrupt, terminate, hang-up (Windows: the console's
// Ctrl-C, Ctrl-Break and close).

/// From now on such a signal is noted instead of ending the process, unless it was ignored
/// when the program started or is counted already (--totals=SIGNAL). A read or write of a
/// descriptor that it cuts short fails (platform_error_is_interrupted()).
void platform_catch_interrupts();
/// The signal noted since platform_catch_interrupts(), or 0.
int platform_interrupt_signal();
/// Whether `err` is the error of a call that a noted signal cut short.
bool platform_error_is_interrupted(int err);
/// Ends the process as `signal_number` ends it by default (a shell sees 128 + its number).
[[noreturn]] void platform_die_of_signal(int signal_number);
/// Keeps the stop signals from the calling thread, and so from the threads it starts next
/// (the main thread takes them). Returns what platform_restore_interrupts() takes.
unsigned platform_block_interrupts();
/// Lets the stop signals in again as they were before platform_block_interrupts().
void platform_restore_interrupts(unsigned held);
