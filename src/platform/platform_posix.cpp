// The platform layer on POSIX systems (Linux).
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/platform.h"

void platform_init_binary_mode() {}

// A listing line that cannot be written is lost, nothing more: a reader that went away
// (`| head`) must not end an extraction half way.
void platform_init_broken_pipe() {
    signal(SIGPIPE, SIG_IGN);
}

int platform_socket_startup() {
    return 0;
}

int platform_usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void platform_spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

void platform_exit(int status) {
    _exit(status);
}

int platform_error() {
    return errno;
}

const char* platform_error_text(int err) {
    return std::strerror(err);
}

int platform_error_not_supported() {
    return ENOTSUP;
}

int platform_error_not_permitted() {
    return EPERM;
}

int platform_error_is_directory() {
    return EISDIR;
}

int platform_standard_input() {
    return fcntl(0, F_DUPFD_CLOEXEC, 3);
}

int platform_error_exists() {
    return EEXIST;
}

ErrorKind platform_error_kind(int err) {
    switch (err) {
        case ENOENT:
            return ErrorKind::missing;
        case EEXIST:
            return ErrorKind::exists;
        case ENOTDIR:
            return ErrorKind::not_directory;
        case ELOOP:
            return ErrorKind::loop;
        case EISDIR:
            return ErrorKind::is_directory;
        default:
            return ErrorKind::other;
    }
}

int platform_open_read(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int platform_create_archive(const char* path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// The one state the stop signals' handler touches: the first such signal that came, or 0.
volatile sig_atomic_t interrupt_noted = 0;

}  // namespace

long platform_read(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR && interrupt_noted == 0);
    return static_cast<long>(n);
}

int platform_next_data(int fd, int64_t from, int64_t* start, int64_t* end) {
    const off_t data = lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? 0 : -1;
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return -1;
    *start = static_cast<int64_t>(data);
    *end = static_cast<int64_t>(hole);
    return 1;
}

int platform_seek_to(int fd, int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

long platform_write(int fd, const void* buffer, std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR && interrupt_noted == 0) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) {
            errno = ENOSPC;  // a write that stores nothing is a full device
            return static_cast<long>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int platform_duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

int platform_rewind(int fd) {
    return lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0;
}

int platform_close(int fd) {
    // Linux releases the descriptor even when close() is interrupted: never retry it.
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

bool platform_is_directory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t platform_regular_file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int platform_skip_forward(int fd, int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_CUR) < 0 ? -1 : 0;
}

int platform_open_update(const char* path, bool create) {
    int fd;
    do {
        fd = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long platform_write_at(int fd, const void* buffer, std::size_t count, int64_t offset) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, p + done, count - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return static_cast<long>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int platform_seek(int fd, int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int platform_set_file_size(int fd, int64_t size) {
    int r;
    do {
        r = ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int platform_remove_file(const char* path) {
    return unlink(path);
}

int platform_open_terminal() {
    int fd;
    do {
        fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int platform_sync(int fd) {
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

namespace {

// The system's type codes, mapped to the program's own.
uint32_t program_mode(mode_t mode) {
    uint32_t type = 0;
    if (S_ISREG(mode)) {
        type = TYPE_REGULAR;
    } else if (S_ISDIR(mode)) {
        type = TYPE_DIRECTORY;
    } else if (S_ISLNK(mode)) {
        type = TYPE_SYMLINK;
    } else if (S_ISCHR(mode)) {
        type = TYPE_CHAR_DEVICE;
    } else if (S_ISBLK(mode)) {
        type = TYPE_BLOCK_DEVICE;
    } else if (S_ISFIFO(mode)) {
        type = TYPE_FIFO;
    } else if (S_ISSOCK(mode)) {
        type = TYPE_SOCKET;
    }
    return type | (mode & 07777);
}

// The attributes the program keeps of a system stat record.
void fill_stat(const struct stat& st, EntryStat* out) {
    *out = EntryStat{};
    out->mode = program_mode(st.st_mode);
    out->inode = static_cast<uint64_t>(st.st_ino);
    out->link_count = static_cast<uint64_t>(st.st_nlink);
    out->uid = static_cast<uint32_t>(st.st_uid);
    out->gid = static_cast<uint32_t>(st.st_gid);
    out->size = static_cast<int64_t>(st.st_size);
    out->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    out->ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
    out->ctime_nsec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    out->blocks = static_cast<int64_t>(st.st_blocks);
    out->mtime_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    out->holding_device = static_cast<uint64_t>(st.st_dev);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        out->device_major = static_cast<uint32_t>(major(st.st_rdev));
        out->device_minor = static_cast<uint32_t>(minor(st.st_rdev));
    }
}

// The descriptor that names in `dir` are taken relative to.
int base_of(const SourceDir* dir) {
    return dir != nullptr ? dirfd(static_cast<DIR*>(dir->handle)) : AT_FDCWD;
}

}  // namespace

int platform_stat(const char* path, EntryStat* out) {
    return platform_stat_in(nullptr, path, false, out);
}

int platform_chdir(const char* path) {
    return chdir(path);
}

int platform_getcwd(char* buffer, std::size_t size) {
    return getcwd(buffer, size) != nullptr ? 0 : -1;
}

int platform_open_source_dir(const SourceDir* parent, const char* name, bool follow,
                             SourceDir* out) {
    out->handle = nullptr;
    // O_NONBLOCK: a FIFO put in the directory's place must not stall the run.
    const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = openat(base_of(parent), name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    out->handle = dir;
    return 0;
}

const char* platform_read_source_dir(SourceDir* dir) {
    errno = 0;
    const dirent* entry = readdir(static_cast<DIR*>(dir->handle));
    return entry != nullptr ? entry->d_name : nullptr;
}

int platform_close_source_dir(SourceDir* dir) {
    const int rc = closedir(static_cast<DIR*>(dir->handle));
    dir->handle = nullptr;
    return rc;
}

int platform_stat_source_dir(const SourceDir* dir, EntryStat* out) {
    struct stat st;
    if (fstat(base_of(dir), &st) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

int platform_stat_in(const SourceDir* dir, const char* name, bool follow, EntryStat* out) {
    struct stat st;
    if (fstatat(base_of(dir), name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

int platform_open_unchecked_in(const SourceDir* dir, const char* name, bool follow) {
    // O_NONBLOCK: a FIFO put in the file's place must not stall the run. Reads of a
    // regular file never block: it may stay.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = openat(base_of(dir), name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int platform_check_regular(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return 0;
    errno = EINVAL;
    return -1;
}

int platform_open_regular_in(const SourceDir* dir, const char* name, bool follow) {
    const int fd = platform_open_unchecked_in(dir, name, follow);
    if (fd < 0) return -1;
    if (platform_check_regular(fd) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

long platform_readlink_in(const SourceDir* dir, const char* name, char* buffer, std::size_t size) {
    const ssize_t n = readlinkat(base_of(dir), name, buffer, size);
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) < size) return static_cast<long>(n);
    // The target may be longer than the buffer: ask for its length.
    struct stat st;
    if (fstatat(base_of(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_size > n) {
        return static_cast<long>(st.st_size);
    }
    return static_cast<long>(n) + 1;
}

int platform_stat_fd(int fd, EntryStat* out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

bool platform_error_is_descriptor_limit(int err) {
    return err == EMFILE || err == ENFILE;
}

namespace {

// Calls `lookup(buffer, size, &found)` with a buffer that grows while the call says it is
// too small (ERANGE), up to 1 MiB. Returns whether a record was found.
template <typename Lookup>
bool look_up(Lookup lookup) {
    std::vector<char> buffer(1024);
    for (;;) {
        bool found = false;
        int rc;
        do {
            rc = lookup(buffer.data(), buffer.size(), &found);
        } while (rc == EINTR);
        if (rc == 0) return found;
        if (rc != ERANGE || buffer.size() >= (1u << 20)) return false;
        buffer.resize(buffer.size() * 4);
    }
}

int copy_name(const char* name, char* buffer, std::size_t size) {
    const std::size_t n = std::strlen(name);
    if (n >= size) return -1;
    std::memcpy(buffer, name, n + 1);
    return 0;
}

}  // namespace

int platform_user_name(uint32_t uid, char* buffer, std::size_t size) {
    int rc = -1;
    look_up([&](char* space, std::size_t length, bool* found) {
        passwd record;
        passwd* result = nullptr;
        const int err = getpwuid_r(static_cast<uid_t>(uid), &record, space, length, &result);
        *found = err == 0 && result != nullptr;
        if (*found) rc = copy_name(result->pw_name, buffer, size);
        return err;
    });
    return rc;
}

int platform_group_name(uint32_t gid, char* buffer, std::size_t size) {
    int rc = -1;
    look_up([&](char* space, std::size_t length, bool* found) {
        group record;
        group* result = nullptr;
        const int err = getgrgid_r(static_cast<gid_t>(gid), &record, space, length, &result);
        *found = err == 0 && result != nullptr;
        if (*found) rc = copy_name(result->gr_name, buffer, size);
        return err;
    });
    return rc;
}

int platform_user_id(const char* name, uint32_t* uid) {
    int rc = -1;
    look_up([&](char* space, std::size_t length, bool* found) {
        passwd record;
        passwd* result = nullptr;
        const int err = getpwnam_r(name, &record, space, length, &result);
        *found = err == 0 && result != nullptr;
        if (*found) {
            *uid = static_cast<uint32_t>(result->pw_uid);
            rc = 0;
        }
        return err;
    });
    return rc;
}

int platform_group_id(const char* name, uint32_t* gid) {
    int rc = -1;
    look_up([&](char* space, std::size_t length, bool* found) {
        group record;
        group* result = nullptr;
        const int err = getgrnam_r(name, &record, space, length, &result);
        *found = err == 0 && result != nullptr;
        if (*found) {
            *gid = static_cast<uint32_t>(result->gr_gid);
            rc = 0;
        }
        return err;
    });
    return rc;
}

// ---- extraction beneath one directory ----------------------------------------

namespace {

int dir_fd(DirHandle dir) {
    return static_cast<int>(dir);
}

int file_fd(FileHandle file) {
    return static_cast<int>(file);
}

// Descriptors for resolving and making names need no read permission on the directory.
constexpr int RESOLVE_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_symlink_at(int dir, const char* name) {
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// One component below `dir`: a symbolic link there counts as leaving the root.
int step_no_links(int dir, const char* name) {
    const int fd = open_at(dir, name, RESOLVE_FLAGS | O_NOFOLLOW);
    if (fd >= 0) return fd;
    const int err = errno;
    // O_PATH with O_NOFOLLOW reports a link at the name as not being a directory.
    errno = err == ENOTDIR && is_symlink_at(dir, name) ? EXDEV : err;
    return -1;
}

timespec time_of(int64_t seconds, uint32_t nsec) {
    timespec t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(nsec < 1000000000 ? nsec : 0);
    return t;
}

}  // namespace

uint32_t platform_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<uint32_t>(mask);
}

DirHandle platform_open_root() {
    const int fd = open_at(AT_FDCWD, ".", RESOLVE_FLAGS);
    return fd >= 0 ? fd : NO_DIR;
}

DirHandle platform_open_file_system_root() {
    const int fd = open_at(AT_FDCWD, "/", RESOLVE_FLAGS);
    return fd >= 0 ? fd : NO_DIR;
}

DirHandle platform_open_walk(DirHandle root, const char* path) {
    int current = dir_fd(root);
    const char* start = path;
    char component[PLATFORM_PATH_MAX + 1];
    for (;;) {
        const char* end = std::strchr(start, '/');
        const std::size_t len =
            end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
        if (len > static_cast<std::size_t>(PLATFORM_PATH_MAX)) {
            if (current != dir_fd(root)) close(current);
            errno = ENAMETOOLONG;
            return NO_DIR;
        }
        std::memcpy(component, start, len);
        component[len] = '\0';
        const bool dot = len == 0 || (len == 1 && component[0] == '.');
        const bool parent = len == 2 && component[0] == '.' && component[1] == '.';
        int next = current;
        if (parent) {
            errno = EXDEV;
            next = -1;
        } else if (!dot) {
            next = step_no_links(current, component);
        } else if (current == dir_fd(root)) {
            next = open_at(current, ".", RESOLVE_FLAGS);
        }
        if (next != current && current != dir_fd(root)) {
            const int err = errno;
            close(current);
            errno = err;
        }
        if (next < 0) return NO_DIR;
        current = next;
        if (end == nullptr) return current;
        start = end + 1;
    }
}

// Whether the directory open on `fd` is the file system's root, "/".
static bool is_system_root(int fd) {
    struct stat here {};
    struct stat top {};
    return fstat(fd, &here) == 0 && stat("/", &top) == 0 && here.st_dev == top.st_dev &&
           here.st_ino == top.st_ino;
}

namespace {

long open_beneath_once(int root, const char* path, int flags) {
    open_how how{};
    how.flags = static_cast<unsigned int>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    int attempt = 0;
    do {
        fd = syscall(SYS_openat2, root, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++attempt < 8)));
    return fd;
}

// The path of the directory open on `fd` from the file system's root, as the kernel keeps
// it (the process's own link to it; else the working directory, when that is it). False
// when it cannot be told.
bool directory_path(int fd, std::string* out) {
    char link[48];
    (void)std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char text[PATH_MAX];
    const ssize_t n = readlink(link, text, sizeof text - 1);
    if (n > 0 && text[0] == '/') {
        out->assign(text, static_cast<std::size_t>(n));
        return true;
    }
    struct stat here {};
    struct stat cwd {};
    if (getcwd(text, sizeof text) == nullptr || fstat(fd, &here) != 0 || stat(text, &cwd) != 0 ||
        here.st_dev != cwd.st_dev || here.st_ino != cwd.st_ino) {
        return false;
    }
    out->assign(text);
    return true;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Opens the directory `path` beneath `root` where the kernel's lookup beneath it met a
// symbolic link that leads out of it as written: a link whose absolute target names a place
// beneath the root's own path is followed as that place relative to the root (a relative
// one as its text in place of the link), and the whole is looked up beneath the root again,
// which stays the kernel's to enforce. Any other link out fails with EXDEV.
DirHandle open_through_inside_links(int root, const std::string& path) {
    std::string top;
    if (!directory_path(root, &top)) {
        errno = EXDEV;
        return NO_DIR;
    }
    std::string rest = path;
    // As many links as the kernel follows in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        const std::vector<std::string> parts = components(rest);
        // The first component whose lookup leads out.
        std::string prefix;
        std::size_t out = 0;
        for (; out < parts.size(); ++out) {
            const std::string next = prefix.empty() ? parts[out] : prefix + "/" + parts[out];
            const long fd = open_beneath_once(root, next.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0 && errno != EXDEV) return NO_DIR;
            if (fd < 0) break;
            close(static_cast<int>(fd));
            prefix = next;
        }
        if (out == parts.size()) {
            const long fd = open_beneath_once(root, rest.c_str(), RESOLVE_FLAGS);
            return fd >= 0 ? static_cast<DirHandle>(fd) : NO_DIR;
        }
        const long parent =
            prefix.empty() ? dup(root) : open_beneath_once(root, prefix.c_str(), RESOLVE_FLAGS);
        if (parent < 0) return NO_DIR;
        char text[PATH_MAX];
        const ssize_t n =
            readlinkat(static_cast<int>(parent), parts[out].c_str(), text, sizeof text - 1);
        close(static_cast<int>(parent));
        if (n <= 0) {
            errno = EXDEV;
            return NO_DIR;
        }
        const std::string target(text, static_cast<std::size_t>(n));
        std::string inside;
        if (target[0] != '/') {
            inside = prefix.empty() ? target : prefix + "/" + target;
        } else if (top == "/") {
            inside = target.substr(1);
        } else if (target == top) {
            inside = ".";
        } else if (target.compare(0, top.size() + 1, top + "/") == 0) {
            inside = target.substr(top.size() + 1);
        } else {
            errno = EXDEV;
            return NO_DIR;
        }
        for (std::size_t i = out + 1; i < parts.size(); ++i)
            inside += "/" + parts[i];
        rest = inside;
    }
    errno = ELOOP;
    return NO_DIR;
}

}  // namespace

DirHandle platform_open_beneath(DirHandle root, const char* path) {
    open_how how{};
    how.flags = RESOLVE_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The kernel gives up with EAGAIN when a rename raced the lookup: a few more tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = syscall(SYS_openat2, dir_fd(root), path, &how, sizeof how);
        if (fd >= 0) return static_cast<DirHandle>(fd);
        if (errno == ENOSYS) return platform_open_walk(root, path);
        // Beneath "/" an absolute link (var/run -> /run) leads nowhere else: it is
        // followed from the root, which the kernel keeps the lookup inside.
        if (errno == EXDEV && (how.resolve & RESOLVE_BENEATH) != 0 &&
            is_system_root(dir_fd(root))) {
            how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
            --attempt;
            continue;
        }
        // Below any other directory, such a link is followed where its target lies
        // beneath it.
        if (errno == EXDEV) return open_through_inside_links(dir_fd(root), path);
        if (errno != EINTR && errno != EAGAIN) return NO_DIR;
    }
    return NO_DIR;
}

DirHandle platform_open_beneath_no_links(DirHandle root, const char* path) {
    open_how how{};
    how.flags = RESOLVE_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = syscall(SYS_openat2, dir_fd(root), path, &how, sizeof how);
        if (fd >= 0) return static_cast<DirHandle>(fd);
        if (errno == ENOSYS) {
            // The walk of old systems follows no link either: it says so as leaving the root.
            const DirHandle dir = platform_open_walk(root, path);
            if (dir == NO_DIR && errno == EXDEV) errno = ELOOP;
            return dir;
        }
        if (errno != EINTR && errno != EAGAIN) return NO_DIR;
    }
    return NO_DIR;
}

DirHandle platform_open_dir_at(DirHandle dir, const char* name) {
    const int fd = open_at(dir_fd(dir), name, RESOLVE_FLAGS | O_NOFOLLOW);
    return fd >= 0 ? fd : NO_DIR;
}

DirHandle platform_open_dir_to_change(DirHandle dir, const char* name) {
    const int fd = open_at(dir_fd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : NO_DIR;
}

void platform_close_dir(DirHandle dir) {
    if (dir != NO_DIR) close(dir_fd(dir));
}

int platform_error_outside() {
    return EXDEV;
}

int platform_stat_at(DirHandle dir, const char* name, EntryStat* out) {
    struct stat st;
    if (fstatat(dir_fd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

int platform_dir_stat(DirHandle dir, EntryStat* out) {
    struct stat st;
    if (fstat(dir_fd(dir), &st) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

int platform_mkdir_at(DirHandle dir, const char* name, uint32_t mode) {
    return mkdirat(dir_fd(dir), name, static_cast<mode_t>(mode & 07777));
}

FileHandle platform_create_file_at(DirHandle dir, const char* name, uint32_t mode, bool* created) {
    const int parent = dir_fd(dir);
    const auto bits = static_cast<mode_t>(mode & 07777);
    *created = true;
    // Most names are new: a file made here is a regular file, with nothing to check.
    int fd = open_at(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return NO_FILE;
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return NO_FILE;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return NO_FILE;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return NO_FILE;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return NO_FILE;
    }
    if (st.st_nlink > 1) {
        // Writing into it would change its other names too: a new file takes this name.
        if (unlinkat(parent, name, 0) != 0) return NO_FILE;
        fd = open_at(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        return fd >= 0 ? fd : NO_FILE;
    }
    // O_NONBLOCK: should a FIFO take the name after the look above, the open must not stall.
    fd = open_at(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return NO_FILE;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev || now.st_nlink > 1 || ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(fd);
        errno = err != 0 ? err : EEXIST;
        return NO_FILE;
    }
    *created = false;
    return fd;
}

int platform_symlink_at(const char* target, DirHandle dir, const char* name) {
    return symlinkat(target, dir_fd(dir), name);
}

int platform_link_at(DirHandle target_dir, const char* target_name, DirHandle dir,
                     const char* name) {
    return linkat(dir_fd(target_dir), target_name, dir_fd(dir), name, 0);
}

int platform_unlink_at(DirHandle dir, const char* name) {
    return unlinkat(dir_fd(dir), name, 0);
}

int platform_remove_empty_dir_at(DirHandle dir, const char* name) {
    return unlinkat(dir_fd(dir), name, AT_REMOVEDIR);
}

namespace {

// Appends the names of the directory open on `fd` (taken over: closed here).
int list_names(int fd, std::vector<std::string>* names) {
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names->emplace_back(entry->d_name);
    }
    const int err = errno;
    (void)closedir(listing);  // only read from
    errno = err;
    return err == 0 ? 0 : -1;
}

}  // namespace

int platform_list_dir_at(DirHandle dir, const char* name, std::vector<std::string>* names) {
    const int fd = open_at(dir_fd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    return list_names(fd, names);
}

int platform_list_open_dir(DirHandle dir, std::vector<std::string>* names) {
    const int fd = open_at(dir_fd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    return list_names(fd, names);
}

int platform_rename_at(DirHandle from_dir, const char* from_name, DirHandle to_dir,
                       const char* to_name) {
    return renameat(dir_fd(from_dir), from_name, dir_fd(to_dir), to_name);
}

int platform_mkfifo_at(DirHandle dir, const char* name, uint32_t mode) {
    return mkfifoat(dir_fd(dir), name, static_cast<mode_t>(mode & 07777));
}

int platform_set_times_at(DirHandle dir, const char* name, int64_t mtime, uint32_t nsec) {
    const timespec times[2] = {time_of(mtime, nsec), time_of(mtime, nsec)};
    return utimensat(dir_fd(dir), name, times, AT_SYMLINK_NOFOLLOW);
}

int platform_set_mode_at(DirHandle dir, const char* name, uint32_t mode) {
    return fchmodat(dir_fd(dir), name, static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW);
}

int platform_dir_set_mode(DirHandle dir, uint32_t mode) {
    return fchmod(dir_fd(dir), static_cast<mode_t>(mode & 07777));
}

int platform_dir_set_times(DirHandle dir, int64_t mtime, uint32_t nsec) {
    const timespec times[2] = {time_of(mtime, nsec), time_of(mtime, nsec)};
    return futimens(dir_fd(dir), times);
}

long platform_file_write_at(FileHandle file, int64_t offset, const void* buffer,
                            std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(file_fd(file), p + done, count - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return static_cast<long>(done);
        }
        if (n == 0) {
            errno = ENOSPC;
            return static_cast<long>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int platform_file_set_size(FileHandle file, int64_t size) {
    int rc;
    do {
        rc = ftruncate(file_fd(file), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int platform_file_set_mode(FileHandle file, uint32_t mode) {
    return fchmod(file_fd(file), static_cast<mode_t>(mode & 07777));
}

bool platform_keeps_xattrs() {
    return true;
}

namespace {

// The name by which the object open on `fd` is reached, also where `fd` was opened for its
// attributes alone (O_PATH, which the f*xattr calls refuse): the process's own link to it,
// which leads to the object itself, a symbolic link too, and nowhere else.
struct DescriptorPath {
    explicit DescriptorPath(int fd) {
        (void)std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
    }
    char text[48];
};

}  // namespace

long platform_file_xattr_names(int fd, char* buffer, std::size_t size) {
    ssize_t n = flistxattr(fd, buffer, size);
    if (n < 0 && errno == EBADF) n = listxattr(DescriptorPath(fd).text, buffer, size);
    return static_cast<long>(n);
}

long platform_file_xattr_value(int fd, const char* name, char* buffer, std::size_t size) {
    ssize_t n = fgetxattr(fd, name, buffer, size);
    if (n < 0 && errno == EBADF) n = getxattr(DescriptorPath(fd).text, name, buffer, size);
    return static_cast<long>(n);
}

int platform_fd_set_xattr(int fd, const char* name, const void* value, std::size_t size) {
    int rc = fsetxattr(fd, name, value, size, 0);
    if (rc != 0 && errno == EBADF) rc = setxattr(DescriptorPath(fd).text, name, value, size, 0);
    return rc;
}

int platform_file_set_xattr(FileHandle file, const char* name, const void* value,
                            std::size_t size) {
    return platform_fd_set_xattr(file_fd(file), name, value, size);
}

int platform_dir_set_xattr(DirHandle dir, const char* name, const void* value, std::size_t size) {
    return platform_fd_set_xattr(dir_fd(dir), name, value, size);
}

int platform_open_attributes_in(const SourceDir* dir, const char* name, bool follow) {
    const int nofollow = follow ? 0 : O_NOFOLLOW;
    // A directory opened for reading takes the f*xattr calls without /proc; anything else
    // is opened for its attributes alone, never for its data (a device is not touched).
    const int fd = open_at(base_of(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
    if (fd >= 0) return fd;
    return open_at(base_of(dir), name, O_PATH | O_CLOEXEC | nofollow);
}

int platform_open_attributes_at(DirHandle dir, const char* name) {
    return open_at(dir_fd(dir), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

bool platform_error_is_no_attribute(int err) {
    return err == ENODATA;
}

bool platform_has_selinux() {
    // selinuxfs is mounted there wherever the kernel enforces labels.
    struct stat st;
    return stat("/sys/fs/selinux/enforce", &st) == 0;
}

bool platform_may_change_owners() {
    return geteuid() == 0;
}

int platform_file_set_owner(FileHandle file, uint32_t uid, uint32_t gid) {
    return fchown(file_fd(file), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

int platform_dir_set_owner(DirHandle dir, uint32_t uid, uint32_t gid) {
    return fchown(dir_fd(dir), static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

int platform_set_owner_at(DirHandle dir, const char* name, uint32_t uid, uint32_t gid) {
    return fchownat(dir_fd(dir), name, static_cast<uid_t>(uid), static_cast<gid_t>(gid),
                    AT_SYMLINK_NOFOLLOW);
}

int platform_file_set_times(FileHandle file, int64_t mtime, uint32_t nsec) {
    const timespec times[2] = {time_of(mtime, nsec), time_of(mtime, nsec)};
    return futimens(file_fd(file), times);
}

long platform_file_write(FileHandle file, const void* buffer, std::size_t count) {
    return platform_write(static_cast<int>(file), buffer, count);
}

long platform_copy_between(int in, int out, uint64_t count) {
    ssize_t n;
    do {
        n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(count), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long platform_copy_to_file(int fd, FileHandle file, std::size_t count) {
    return platform_copy_between(fd, static_cast<int>(file), count);
}

int platform_file_close(FileHandle file) {
    return platform_close(static_cast<int>(file));
}

long platform_copy_range(int in, int64_t in_offset, FileHandle file, int64_t out_offset,
                         std::size_t count) {
    auto from = static_cast<off_t>(in_offset);
    auto to = static_cast<off_t>(out_offset);
    ssize_t n;
    do {
        n = copy_file_range(in, &from, file_fd(file), &to, count, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long platform_read_from(int fd, void* buffer, std::size_t count, int64_t offset) {
    return platform_read_at(fd, buffer, count, offset);
}

int64_t platform_position(int fd) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

long platform_read_at(int fd, void* buffer, std::size_t count, int64_t offset) {
    ssize_t n;
    do {
        n = pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool platform_dir_names_exact(DirHandle dir) {
    struct statfs fs;
    if (fstatfs(dir_fd(dir), &fs) != 0) return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == BTRFS_SUPER_MAGIC) return true;  // it folds no names
    if (type != TMPFS_MAGIC && type != EXT4_SUPER_MAGIC && type != F2FS_SUPER_MAGIC) return false;
    // These fold the names of directories marked case-insensitive only.
    const int fd = openat(dir_fd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;  // the call fills an int, whatever its number says
    const int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    const int err = errno;
    close(fd);
    if (rc != 0) {
        // A tmpfs without the call knows no folding either.
        return type == TMPFS_MAGIC && (err == ENOTTY || err == EOPNOTSUPP);
    }
    return (flags & FS_CASEFOLD_FL) == 0;
}

int platform_free_space(DirHandle dir, FreeSpace* out) {
    struct statvfs st;
    if (fstatvfs(dir_fd(dir), &st) != 0) return -1;
    const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    // A file system that counts no blocks or no inodes has no such limit to run into.
    out->bytes = st.f_blocks == 0 ? UINT64_MAX : static_cast<uint64_t>(st.f_bavail) * unit;
    out->inodes = st.f_files == 0 ? UINT64_MAX : static_cast<uint64_t>(st.f_favail);
    out->block = unit > st.f_bsize ? unit : st.f_bsize;
    return 0;
}

long platform_descriptor_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1L << 30) return 1L << 30;
    return static_cast<long>(limit.rlim_cur);
}

int platform_localtime(int64_t time, LocalTime* out) {
    const auto t = static_cast<time_t>(time);
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) return -1;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return 0;
}

uint64_t platform_monotonic_ms() {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool platform_is_terminal(int fd) {
    return isatty(fd) == 1;
}

bool platform_same_terminal(int a, int b) {
    struct stat sa;
    struct stat sb;
    return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

int platform_local_to_utc(int year, int month, int day, int hour, int minute, int second,
                          int64_t* out) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the zone's rules tell
    errno = 0;
    const time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && errno != 0) return -1;
    *out = static_cast<int64_t>(t);
    return 0;
}

int platform_resolve(const char* host, const char* service, NetAddress* out, int max) {
    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, service, &hints, &list);
    // Without an address of a family configured (a namespace with loopback alone), a literal
    // address of that family is still worth a try.
    if (rc != 0) {
        hints.ai_flags = 0;
        rc = getaddrinfo(host, service, &hints, &list);
    }
    if (rc != 0) return -1;
    int n = 0;
    for (const addrinfo* ai = list; ai != nullptr && n < max; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        if (ai->ai_addrlen > sizeof out[n].bytes) continue;
        std::memcpy(out[n].bytes, ai->ai_addr, ai->ai_addrlen);
        out[n].length = static_cast<unsigned>(ai->ai_addrlen);
        ++n;
    }
    freeaddrinfo(list);
    return n;
}

NetAddress platform_ipv4_address(uint32_t address, uint16_t port) {
    NetAddress out;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = address;
    static_assert(sizeof sin <= sizeof out.bytes);
    std::memcpy(out.bytes, &sin, sizeof sin);
    out.length = sizeof sin;
    return out;
}

namespace {

// Waits until `sock` is ready for `events`, at most `timeout_ms` (negative: no limit).
// Returns 1 when ready, 0 when the time ran out, -1 on failure.
int wait_for_socket(int sock, short events, int timeout_ms) {
    pollfd entry{};
    entry.fd = sock;
    entry.events = events;
    for (;;) {
        const int rc = poll(&entry, 1, timeout_ms < 0 ? -1 : timeout_ms);
        if (rc >= 0) return rc > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
        // An interrupted wait starts again with its whole time: signals here are rare.
    }
}

}  // namespace

SocketHandle platform_connect(const NetAddress* address, int timeout_ms, int* error) {
    sa_family_t family = AF_INET;
    std::memcpy(&family, address->bytes, sizeof family);
    const int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (sock < 0) {
        *error = errno;
        return -1;
    }
    const auto* target = reinterpret_cast<const sockaddr*>(address->bytes);
    int rc = connect(sock, target, address->length);
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        const int ready = wait_for_socket(sock, POLLOUT, timeout_ms);
        int failure = 0;
        socklen_t length = sizeof failure;
        if (ready == 0) {
            errno = ETIMEDOUT;
        } else if (ready > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &failure, &length) == 0) {
            errno = failure;
            rc = failure == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        *error = errno;
        close(sock);
        return -1;
    }
    // Receives wait with poll(); sends are small and go out as the socket takes them.
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        close(sock);
        return -1;
    }
    return sock;
}

bool platform_timed_out(int error) {
    return error == ETIMEDOUT;
}

long platform_send(SocketHandle sock, const void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = send(static_cast<int>(sock), buffer, count, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long platform_recv(SocketHandle sock, void* buffer, std::size_t count, int timeout_ms) {
    if (timeout_ms >= 0) {
        const int ready = wait_for_socket(static_cast<int>(sock), POLLIN, timeout_ms);
        if (ready == 0) return RECV_TIMED_OUT;
        if (ready < 0) return -1;
    }
    ssize_t n;
    do {
        n = recv(static_cast<int>(sock), buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int platform_close_socket(SocketHandle sock) {
    return platform_close(static_cast<int>(sock));
}

uint32_t platform_htonl(uint32_t value) {
    return htonl(value);
}

uint16_t platform_htons(uint16_t value) {
    return htons(value);
}

void* platform_library_open(const char* name) {
    // Kept loaded for the rest of the run: nothing unloads it.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* platform_library_symbol(void* library, const char* symbol) {
    return dlsym(library, symbol);
}

int platform_pipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC);
}

long platform_start_program(const char* const* argv, int in, int out, const char* const* extra_env,
                            int pass_fd) {
    // The environment: this process's, each variable of extra_env in place of its own.
    std::vector<const char*> env;
    for (char** p = environ; *p != nullptr; ++p) {
        bool replaced = false;
        for (const char* const* e = extra_env; e != nullptr && *e != nullptr && !replaced; ++e) {
            const char* equals = std::strchr(*e, '=');
            const std::size_t n = equals != nullptr ? static_cast<std::size_t>(equals - *e) + 1 : 0;
            replaced = n > 0 && std::strncmp(*p, *e, n) == 0;
        }
        if (!replaced) env.push_back(*p);
    }
    for (const char* const* e = extra_env; e != nullptr && *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int err = posix_spawn_file_actions_init(&actions);
    if (err != 0) {
        errno = err;
        return -1;
    }
    err = posix_spawnattr_init(&attributes);
    if (err != 0) {
        (void)posix_spawn_file_actions_destroy(&actions);
        errno = err;
        return -1;
    }
    // The descriptors land on 0 and 1 without their close-on-exec flag.
    if (in != 0) err = posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (err == 0 && out != 1) err = posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err == 0 && pass_fd >= 0) err = posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The program takes every signal, whichever thread of this one starts it.
    sigset_t none;
    sigemptyset(&none);
    if (err == 0) err = posix_spawnattr_setsigmask(&attributes, &none);
    if (err == 0) {
        err = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = -1;
    if (err == 0) {
        err = posix_spawnp(&pid, argv[0], &actions, &attributes, const_cast<char* const*>(argv),
                           const_cast<char* const*>(env.data()));
    }
    (void)posix_spawnattr_destroy(&attributes);
    (void)posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return static_cast<long>(pid);
}

int platform_wait_program(long handle) {
    int status = 0;
    pid_t got = -1;
    do {
        got = waitpid(static_cast<pid_t>(handle), &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
    return -1;
}

bool platform_error_is_broken_pipe(int err) {
    return err == EPIPE;
}

void platform_die_of_broken_pipe() {
    (void)signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    (void)pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
    (void)raise(SIGPIPE);
}

void platform_sleep_ms(uint64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

namespace {

// The one state a signal handler may touch: the count of deliveries not yet taken.
volatile sig_atomic_t signals_counted = 0;

void count_signal(int) {
    signals_counted = signals_counted + 1;
}

}  // namespace

bool platform_count_signal(const char* name) {
    static constexpr struct {
        const char* name;
        int number;
    } NAMES[] = {
        {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
    if (std::strncmp(name, "SIG", 3) == 0) name += 3;
    for (const auto& known : NAMES) {
        if (std::strcmp(name, known.name) != 0) continue;
        struct sigaction action {};
        action.sa_handler = count_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(known.number, &action, nullptr) == 0;
    }
    return false;
}

int platform_prepare_signal_wait(const char* name) {
    static constexpr struct {
        const char* name;
        int number;
    } NAMES[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"USR1", SIGUSR1},
                 {"USR2", SIGUSR2}, {"TERM", SIGTERM}, {"ALRM", SIGALRM}};
    if (std::strncmp(name, "SIG", 3) == 0) name += 3;
    for (const auto& known : NAMES) {
        if (std::strcmp(name, known.name) != 0) continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, known.number);
        return pthread_sigmask(SIG_BLOCK, &one, nullptr) == 0 ? known.number : -1;
    }
    return -1;
}

void platform_wait_signal(int number) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    int got = 0;
    while (sigwait(&one, &got) != 0 || got != number) {
    }
}

int platform_open_terminal_output() {
    int fd;
    do {
        fd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int platform_take_signal_count() {
    const int count = signals_counted;
    signals_counted = 0;
    return count;
}

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void note_interrupt(int signal_number) {
    if (interrupt_noted == 0) interrupt_noted = signal_number;
}

}  // namespace

void platform_catch_interrupts() {
    for (const int number : STOP_SIGNALS) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0) continue;
        // Ignored when the program started (a background job) or counted (--totals=SIGNAL):
        // left as it is.
        if (current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = note_interrupt;
        action.sa_flags = 0;  // no restart: a read that waits for a slow input is cut short
        sigemptyset(&action.sa_mask);
        (void)sigaction(number, &action, nullptr);  // not caught: the default ends the run
    }
}

int platform_interrupt_signal() {
    return interrupt_noted;
}

bool platform_error_is_interrupted(int err) {
    return err == EINTR;
}

void platform_die_of_signal(int signal_number) {
    (void)signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    (void)pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(signal_number);
    _exit(128 + signal_number);  // not reached where the signal ends the process
}

unsigned platform_block_interrupts() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int number : STOP_SIGNALS)
        sigaddset(&stop, number);
    sigset_t before;
    sigemptyset(&before);
    if (pthread_sigmask(SIG_BLOCK, &stop, &before) != 0) return 0;
    unsigned held = 1;  // something to restore
    for (std::size_t i = 0; i < sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]; ++i) {
        if (sigismember(&before, STOP_SIGNALS[i]) == 1) held |= 2U << i;
    }
    return held;
}

void platform_restore_interrupts(unsigned held) {
    if ((held & 1U) == 0) return;
    sigset_t open;
    sigemptyset(&open);
    for (std::size_t i = 0; i < sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0]; ++i) {
        if ((held & (2U << i)) == 0) sigaddset(&open, STOP_SIGNALS[i]);
    }
    (void)pthread_sigmask(SIG_UNBLOCK, &open, nullptr);
}
