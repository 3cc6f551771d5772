// The platform layer on 32-bit Windows: the C runtime's descriptor calls, Win32 file calls
// for extracted files, Winsock 2 for the network.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes first: it must precede windows.h.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

#include "platform/long_path_win32.h"

namespace {

// Whether `c` separates path components: '\\' and '/' alike on Windows.
bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

// The runtime's error number for a failed Win32 file call, so that its report reads like one
// of a runtime call (the runtime's texts know only its own numbers).
int errno_from_win32(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NO_MORE_FILES:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
        case ERROR_DRIVE_LOCKED:
        case ERROR_LOCK_FAILED:
            return EACCES;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_PRIVILEGE_NOT_HELD:
            return EPERM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
            return EIO;
        default:
            return EINVAL;
    }
}

void set_errno_from_last_error() {
    errno = errno_from_win32(GetLastError());
}

// A runtime descriptor for the handle `h` (opened with `flags`, _O_RDONLY or _O_WRONLY),
// which then owns it. Returns it, or -1 (the handle closed).
int descriptor_of(HANDLE h, int flags) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// The runtime's calls take unsigned int counts; larger requests go in several calls.
constexpr std::size_t MAX_IO_COUNT = 0x40000000;

unsigned io_count(std::size_t count) {
    return static_cast<unsigned>(count < MAX_IO_COUNT ? count : MAX_IO_COUNT);
}

// ---- enumerations ----------------------------------------------------------

// An open directory: its full path in the "\\?\" form, and the enumeration of its names.
// SourceDir::handle points to it. Windows names objects by path only, so the path is what
// later calls join onto.
struct DirState {
    std::wstring path;
    bool pending;  // `data` holds a name not handed out yet (the one find-first returned)
    bool ended;
    HANDLE find;  // INVALID_HANDLE_VALUE when the directory had no names at all
    WIN32_FIND_DATAW data;
    std::string name;  // the name last handed out, in the ANSI code page
};

// Seconds since 1970 to a FILETIME (100 ns units since 1601). False when out of range.
bool to_filetime(int64_t seconds, uint32_t nsec, FILETIME* out) {
    constexpr int64_t EPOCH_DIFFERENCE = 11644473600;  // seconds from 1601 to 1970
    constexpr int64_t TICKS = 10000000;
    if (seconds < -EPOCH_DIFFERENCE || seconds > INT64_MAX / TICKS - EPOCH_DIFFERENCE - 1) {
        return false;
    }
    const auto ticks = static_cast<uint64_t>((seconds + EPOCH_DIFFERENCE) * TICKS) +
                       (nsec < 1000000000 ? nsec / 100 : 0);
    out->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// A FILETIME as whole seconds since 1970, as the runtime's stat gives them.
int64_t from_filetime(const FILETIME& time) {
    constexpr int64_t EPOCH_DIFFERENCE = 11644473600;
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000) - EPOCH_DIFFERENCE;
}

}  // namespace

// ---- process -------------------------------------------------------------

void platform_init_binary_mode() {
    _fmode = _O_BINARY;
    // _fmode governs descriptors opened from now on; the three standard ones are open
    // already. Without this an archive written to "-" and every message would get CR LF.
    for (int fd = 0; fd <= 2; ++fd) {
        // A missing standard descriptor fails here; it then fails again where it is used.
        (void)_setmode(fd, _O_BINARY);
    }
}

// Windows has no signal for a pipe without reader: such a write fails like any other.
void platform_init_broken_pipe() {}

int platform_socket_startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 0), &data);
}

int platform_usable_cpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        int n = 0;
        for (; process != 0; process &= process - 1)
            ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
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

// ---- errors --------------------------------------------------------------

int platform_error() {
    return errno;
}

const char* platform_error_text(int err) {
    return std::strerror(err);
}

// The runtime has no text for ENOTSUP; ENOSYS is the nearest it knows.
int platform_error_not_supported() {
    return ENOSYS;
}

int platform_error_not_permitted() {
    return EPERM;
}

int platform_error_is_directory() {
    return EISDIR;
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
        case EISDIR:
            return ErrorKind::is_directory;
        default:
            return ErrorKind::other;
    }
}

// ---- descriptors ---------------------------------------------------------

int platform_standard_input() {
    return _dup(0);
}

int platform_open_read(const char* path) {
    std::wstring wide;
    if (!long_path(path, &wide)) return -1;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_of(h, _O_RDONLY);
}

int platform_create_archive(const char* path) {
    // Windows has no owner-only bits: a plain writable file.
    std::wstring wide;
    if (!long_path(path, &wide)) return -1;
    // Shared for deletion: a run whose -I program failed removes what it made.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_of(h, _O_WRONLY);
}

long platform_read(int fd, void* buffer, std::size_t count) {
    return static_cast<long>(_read(fd, buffer, io_count(count)));
}

long platform_write(int fd, const void* buffer, std::size_t count) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const int n = _write(fd, p + done, io_count(count - done));
        if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (n == 0) {
            errno = ENOSPC;  // a write that stores nothing is a full device
            return static_cast<long>(done);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int platform_duplicate(int fd) {
    return _dup(fd);
}

int platform_rewind(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) < 0 ? -1 : 0;
}

int platform_close(int fd) {
    return _close(fd);
}

bool platform_is_directory(int fd) {
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

int64_t platform_regular_file_size(int fd) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return static_cast<int64_t>(st.st_size);
}

int platform_skip_forward(int fd, int64_t offset) {
    return _lseeki64(fd, offset, SEEK_CUR) < 0 ? -1 : 0;
}

int platform_open_update(const char* path, bool create) {
    std::wstring wide;
    if (!long_path(path, &wide)) return -1;
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_of(h, _O_RDWR);
}

long platform_write_at(int fd, const void* buffer, std::size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return platform_write(fd, buffer, count);
}

int platform_seek(int fd, int64_t offset) {
    return _lseeki64(fd, offset, SEEK_SET) < 0 ? -1 : 0;
}

int platform_set_file_size(int fd, int64_t size) {
    return _chsize_s(fd, size) == 0 ? 0 : -1;
}

int platform_remove_file(const char* path) {
    std::wstring wide;
    if (!long_path(path, &wide)) return -1;
    if (!DeleteFileW(wide.c_str())) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_open_terminal() {
    return _open("CONIN$", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int platform_sync(int fd) {
    return _commit(fd) == 0 ? 0 : -1;
}

// ---- files and directories -------------------------------------------------

namespace {

uint32_t program_mode(unsigned mode) {
    uint32_t type = 0;
    switch (mode & _S_IFMT) {
        case _S_IFREG:
            type = TYPE_REGULAR;
            break;
        case _S_IFDIR:
            type = TYPE_DIRECTORY;
            break;
        case _S_IFCHR:
            type = TYPE_CHAR_DEVICE;
            break;
        case _S_IFIFO:
            type = TYPE_FIFO;
            break;
        default:
            break;
    }
    return type | (mode & 07777);
}

void fill_stat(const struct _stat64& st, EntryStat* out) {
    *out = EntryStat{};
    out->mode = program_mode(st.st_mode);
    out->inode = static_cast<uint64_t>(st.st_ino);
    out->link_count = static_cast<uint64_t>(st.st_nlink);
    out->uid = static_cast<uint32_t>(static_cast<unsigned short>(st.st_uid));
    out->gid = static_cast<uint32_t>(static_cast<unsigned short>(st.st_gid));
    out->size = static_cast<int64_t>(st.st_size);
    out->mtime = static_cast<int64_t>(st.st_mtime);
    out->ctime = static_cast<int64_t>(st.st_ctime);
    // The runtime's st_dev is the drive number; a device it reports has no numbers of its
    // own (st_rdev is the drive number too), so device entries carry 0 and 0. Its st_ino is
    // always 0: no two names can be told to be one file.
    out->holding_device = static_cast<uint64_t>(st.st_dev);
}

// Whether the last component of `path` ends in an extension the runtime calls a program.
bool is_program_name(const std::wstring& path) {
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || path.find(L'\\', dot) != std::wstring::npos) return false;
    const std::wstring extension = path.substr(dot);
    for (const wchar_t* program : {L".exe", L".com", L".bat", L".cmd"}) {
        if (_wcsicmp(extension.c_str(), program) == 0) return true;
    }
    return false;
}

// The drive number of a "\\?\C:\..." path (0 for A:), as the runtime's st_dev; 0 otherwise.
uint64_t drive_number(const std::wstring& path) {
    if (path.size() >= 6 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':') {
        const wchar_t letter = static_cast<wchar_t>(path[4] | 0x20);
        if (letter >= L'a' && letter <= L'z') return static_cast<uint64_t>(letter - L'a');
    }
    return 0;
}

// Attributes as the runtime's stat gives them, so that listings and archives read as they
// always have: permission bits from the read-only flag and the extension, no owner, no
// identity, whole seconds. A reparse point (`link`) is a symbolic link.
void fill_from_attributes(DWORD attributes, const FILETIME& written, const FILETIME& created,
                          uint64_t size, bool link, const std::wstring& path, EntryStat* out) {
    *out = EntryStat{};
    out->mtime = from_filetime(written);
    out->ctime = from_filetime(created);  // the runtime's st_ctime: the creation time
    out->link_count = 1;
    out->holding_device = drive_number(path);
    if (link) {
        out->mode = TYPE_SYMLINK | 0777;
        return;
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint32_t owner = 0400;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) owner |= 0200;
    if (directory || is_program_name(path)) owner |= 0100;
    out->mode = (directory ? TYPE_DIRECTORY : TYPE_REGULAR) | owner | owner >> 3 | owner >> 6;
    out->size = directory ? 0 : static_cast<int64_t>(size);
}

// The file index of the directory `path`, which tells it from every other directory of its
// volume (extraction keys its names by it; the walk finds loops with it), or 0 when it
// cannot be had. Files keep 0, as the runtime's stat gives: their other names are not told.
uint64_t directory_index(const std::wstring& path) {
    HANDLE h = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return known ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

bool is_device_path(const std::wstring& path) {
    return path.compare(0, 4, L"\\\\.\\") == 0;
}

// Attributes of `path` (the "\\?\" form), of what a final link leads to only with `follow`.
// Returns 0, or -1 with errno set.
int stat_path(const std::wstring& path, bool follow, EntryStat* out) {
    if (is_device_path(path)) {
        // A device the system maps by name ("\\.\NUL"): its kind is all there is to tell.
        HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            set_errno_from_last_error();
            return -1;
        }
        const DWORD kind = GetFileType(h);
        CloseHandle(h);
        *out = EntryStat{};
        out->mode = (kind == FILE_TYPE_PIPE ? TYPE_FIFO : TYPE_CHAR_DEVICE) | 0666;
        out->link_count = 1;
        return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        set_errno_from_last_error();
        return -1;
    }
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link && follow) {
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            set_errno_from_last_error();
            return -1;
        }
        BY_HANDLE_FILE_INFORMATION info;
        const bool known = GetFileInformationByHandle(h, &info) != 0;
        if (!known) set_errno_from_last_error();
        CloseHandle(h);
        if (!known) return -1;
        const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        fill_from_attributes(info.dwFileAttributes, info.ftLastWriteTime, info.ftCreationTime, size,
                             false, path, out);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        return 0;
    }
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    fill_from_attributes(data.dwFileAttributes, data.ftLastWriteTime, data.ftCreationTime, size,
                         link, path, out);
    if (!link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out->inode = directory_index(path);
    }
    return 0;
}

// The path of `name` in `dir` (nullptr: the working directory) into `out`, in the "\\?\"
// form. False with errno set when it cannot be made.
bool join_path(const SourceDir* dir, const char* name, std::wstring* out) {
    if (dir == nullptr) return long_path(name, out);
    *out = static_cast<const DirState*>(dir->handle)->path;
    return append_component(out, name);
}

}  // namespace

int platform_stat(const char* path, EntryStat* out) {
    // A directory named with a trailing separator ("src/", a form shells complete to) is
    // looked at without its separators, and must then be a directory. A root ("/", "C:\")
    // keeps its separator.
    std::string trimmed = path;
    std::size_t n = trimmed.size();
    const std::size_t root = (n >= 2 && path[1] == ':') ? 3 : 1;
    const bool trailing = n > root && is_path_separator(path[n - 1]);
    while (n > root && is_path_separator(trimmed[n - 1]))
        --n;
    trimmed.resize(n);
    std::wstring wide;
    if (!long_path(trimmed.c_str(), &wide)) return -1;
    if (stat_path(wide, false, out) != 0) return -1;
    if (trailing && file_type(out->mode) != TYPE_DIRECTORY) {
        // "link/" names what the link leads to, as on Linux.
        if (file_type(out->mode) == TYPE_SYMLINK && stat_path(wide, true, out) == 0 &&
            file_type(out->mode) == TYPE_DIRECTORY) {
            return 0;
        }
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int platform_chdir(const char* path) {
    return _chdir(path);
}

int platform_getcwd(char* buffer, std::size_t size) {
    const int n = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return _getcwd(buffer, n) != nullptr ? 0 : -1;
}

int platform_open_source_dir(const SourceDir* parent, const char* name, bool follow,
                             SourceDir* out) {
    out->handle = nullptr;
    std::wstring path;
    if (!join_path(parent, name, &path)) return -1;
    EntryStat stat;
    if (stat_path(path, follow, &stat) != 0) return -1;
    if (file_type(stat.mode) == TYPE_SYMLINK) {
        errno = ELOOP;
        return -1;
    }
    if (file_type(stat.mode) != TYPE_DIRECTORY) {
        errno = ENOTDIR;
        return -1;
    }
    auto* state = new (std::nothrow) DirState{};
    if (state == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    state->path = path;
    std::wstring pattern = path;
    if (pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    state->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (state->find == INVALID_HANDLE_VALUE) {
        // A drive's root may hold no name at all, not even "." and "..".
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            set_errno_from_last_error();
            delete state;
            return -1;
        }
        state->pending = false;
        state->ended = true;
    } else {
        state->pending = true;
        state->ended = false;
    }
    out->handle = state;
    return 0;
}

const char* platform_read_source_dir(SourceDir* dir) {
    auto* slot = static_cast<DirState*>(dir->handle);
    errno = 0;
    if (slot == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    if (slot->ended) return nullptr;
    if (slot->pending) {
        slot->pending = false;
    } else if (!FindNextFileW(slot->find, &slot->data)) {
        slot->ended = true;
        if (GetLastError() == ERROR_NO_MORE_FILES) {
            errno = 0;
        } else {
            set_errno_from_last_error();
        }
        return nullptr;
    }
    // Names are handed out in UTF-8, as Linux keeps them.
    if (!narrow_text(slot->data.cFileName, &slot->name)) return nullptr;
    return slot->name.c_str();
}

int platform_close_source_dir(SourceDir* dir) {
    auto* slot = static_cast<DirState*>(dir->handle);
    dir->handle = nullptr;
    if (slot == nullptr) {
        errno = EBADF;
        return -1;
    }
    bool closed = true;
    if (slot->find != INVALID_HANDLE_VALUE && !FindClose(slot->find)) {
        set_errno_from_last_error();
        closed = false;
    }
    delete slot;
    return closed ? 0 : -1;
}

int platform_stat_source_dir(const SourceDir* dir, EntryStat* out) {
    return stat_path(static_cast<const DirState*>(dir->handle)->path, true, out);
}

int platform_stat_in(const SourceDir* dir, const char* name, bool follow, EntryStat* out) {
    std::wstring path;
    if (!join_path(dir, name, &path)) return -1;
    return stat_path(path, follow, out);
}

int platform_open_regular_in(const SourceDir* dir, const char* name, bool follow) {
    std::wstring path;
    if (!join_path(dir, name, &path)) return -1;
    // The console platform keeps no FIFOs in directories; devices (NUL, CON) and links not
    // to be followed are what must be kept out.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                        (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        // Only read from: closing cannot lose anything.
        CloseHandle(h);
        errno = EINVAL;
        return -1;
    }
    return descriptor_of(h, _O_RDONLY);
}

// The handle's type is known as it is opened: the check is made there.
int platform_open_unchecked_in(const SourceDir* dir, const char* name, bool follow) {
    return platform_open_regular_in(dir, name, follow);
}

int platform_check_regular(int) {
    return 0;
}

namespace {

// The part of a reparse point's data that names a link's target (the layout of the
// system's REPARSE_DATA_BUFFER, which the compiler's headers keep to the driver kit).
struct ReparseHeader {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;  // in bytes, from the path buffer
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
};
constexpr ULONG TAG_SYMLINK = 0xA000000C;      // IO_REPARSE_TAG_SYMLINK
constexpr ULONG TAG_MOUNT_POINT = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT (a junction)

// The target text of the link open on `h` into `out`: the name it shows, with '/' between
// components. False with errno set when it is no link this program reads.
bool read_link_target(HANDLE h, std::string* out) {
    // A reparse point's data is at most 16 KiB (MAXIMUM_REPARSE_DATA_BUFFER_SIZE).
    alignas(8) unsigned char buffer[16 * 1024];
    DWORD got = 0;
    if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got,
                         nullptr)) {
        set_errno_from_last_error();
        return false;
    }
    ReparseHeader header;
    if (got < sizeof header) {
        errno = EINVAL;
        return false;
    }
    std::memcpy(&header, buffer, sizeof header);
    std::size_t names = sizeof header;
    if (header.tag == TAG_SYMLINK) {
        names += sizeof(ULONG);  // the flags: relative or not
    } else if (header.tag != TAG_MOUNT_POINT) {
        errno = EINVAL;
        return false;
    }
    USHORT offset = header.print_offset;
    USHORT length = header.print_length;
    if (length == 0) {
        offset = header.substitute_offset;
        length = header.substitute_length;
    }
    if (names + offset + length > got || length % 2 != 0) {
        errno = EINVAL;
        return false;
    }
    std::wstring target(length / 2, L'\0');
    std::memcpy(target.data(), buffer + names + offset, length);
    // A substitute name of a junction is an NT path: "\??\C:\dir".
    if (target.compare(0, 4, L"\\??\\") == 0) target.erase(0, 4);
    if (!narrow_text(target.c_str(), out)) return false;
    for (char& c : *out) {
        if (c == '\\') c = '/';
    }
    return true;
}

}  // namespace

long platform_readlink_in(const SourceDir* dir, const char* name, char* buffer, std::size_t size) {
    std::wstring path;
    if (!join_path(dir, name, &path)) return -1;
    HANDLE h = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    std::string target;
    const bool read = read_link_target(h, &target);
    CloseHandle(h);
    if (!read) return -1;
    std::memcpy(buffer, target.data(), target.size() < size ? target.size() : size);
    return static_cast<long>(target.size());
}

int platform_stat_fd(int fd, EntryStat* out) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return -1;
    fill_stat(st, out);
    return 0;
}

bool platform_error_is_descriptor_limit(int err) {
    return err == EMFILE;
}

// The console platform keeps no user or group names the archive could carry.
int platform_user_name(uint32_t, char*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_group_name(uint32_t, char*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_user_id(const char*, uint32_t*) {
    errno = ENOSYS;
    return -1;
}

int platform_group_id(const char*, uint32_t*) {
    errno = ENOSYS;
    return -1;
}

// ---- extraction beneath one directory ----------------------------------------
//
// Windows has no calls relative to a directory handle: a DirHandle is the address of the
// directory's full path in the "\\?\" form (the root's is the working directory's), and
// names are joined to it. Every directory on the way is checked to be a directory and no
// link or other reparse point, which is never followed.

namespace {

struct WinDir {
    std::wstring path;
};

const WinDir* win_dir(DirHandle dir) {
    return reinterpret_cast<const WinDir*>(dir);
}

DirHandle dir_handle(const std::wstring& path) {
    WinDir* dir = new (std::nothrow) WinDir;
    if (dir == nullptr) {
        errno = ENOMEM;
        return NO_DIR;
    }
    dir->path = path;
    return reinterpret_cast<DirHandle>(dir);
}

// `name` in `dir`, into `out`. False with errno set when it cannot be made.
bool join(DirHandle dir, const char* name, std::wstring* out) {
    *out = win_dir(dir)->path;
    return append_component(out, name);
}

// Whether `path` is a directory to go through: no link or other reparse point.
bool is_plain_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_last_error();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = EXDEV;
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Opens `path` to set its times: a directory, or (never followed) a reparse point.
HANDLE open_for_times(const std::wstring& path) {
    HANDLE h = CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_last_error();
    return h;
}

int set_handle_times(HANDLE h, int64_t mtime, uint32_t nsec) {
    FILETIME time;
    if (!to_filetime(mtime, nsec, &time)) {
        errno = EINVAL;
        return -1;
    }
    if (!SetFileTime(h, nullptr, &time, &time)) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

// Extracted files are open to others for deletion only: a later entry at the name may take
// it away while a writer thread still fills the file, as on Linux (see remove_file()).
constexpr DWORD EXTRACTED_SHARING = FILE_SHARE_DELETE;

HANDLE create_new(const std::wstring& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT: should a link take the name meanwhile, the link itself
    // is opened, never its target.
    return CreateFileW(path.c_str(), GENERIC_WRITE, EXTRACTED_SHARING, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Deletes the file (or link to a file) `path` in the directory `dir`, its name free at once
// as on Linux. Windows keeps the name of a deleted file that is still open (by a writer
// thread, say) until its last handle closes, so the file is first moved to a name of its
// own in the same directory, then deleted there. Returns false with errno set.
bool remove_file(const std::wstring& dir, const std::wstring& path) {
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        wchar_t leaf[64];
        std::swprintf(leaf, sizeof leaf / sizeof leaf[0], L".tar-removed-%lx-%lx-%llx-%x",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetCurrentThreadId()),
                      static_cast<unsigned long long>(GetTickCount64()), attempt);
        std::wstring aside = dir;
        if (aside.back() != L'\\') aside.push_back(L'\\');
        aside += leaf;
        if (!MoveFileExW(path.c_str(), aside.c_str(), 0)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
            break;  // it cannot be moved: deleted where it is, below
        }
        if (DeleteFileW(aside.c_str())) return true;
        const DWORD code = GetLastError();
        // Not deleted (read-only, say): it goes back to its name, and the failure is told.
        (void)MoveFileExW(aside.c_str(), path.c_str(), 0);
        errno = errno_from_win32(code);
        return false;
    }
    if (!DeleteFileW(path.c_str())) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

// Whether the link target `target` (wide, '\' between components), read from the directory
// `dir`, names a directory now: such a link is made as a directory link. Only looked at,
// never opened; ".." is taken lexically.
bool names_directory(const std::wstring& dir, const std::wstring& target) {
    if (!target.empty() && target.back() == L'\\') return true;
    std::wstring path;
    const bool absolute =
        (!target.empty() && target[0] == L'\\') || (target.size() >= 2 && target[1] == L':');
    if (absolute) {
        std::string narrow;
        if (!narrow_text(target.c_str(), &narrow) || !long_path(narrow.c_str(), &path)) {
            return false;
        }
    } else {
        path = dir;
        // The part of the path no ".." goes above: "\\?\C:" or "\\?\UNC\server\share".
        const std::size_t floor = path.find(L'\\', 4);
        std::size_t start = 0;
        while (start <= target.size()) {
            std::size_t end = target.find(L'\\', start);
            if (end == std::wstring::npos) end = target.size();
            const std::wstring component = target.substr(start, end - start);
            if (component == L"..") {
                const std::size_t last = path.rfind(L'\\');
                if (last != std::wstring::npos && floor != std::wstring::npos && last > floor) {
                    path.resize(last);
                }
            } else if (!component.empty() && component != L".") {
                if (path.back() != L'\\') path.push_back(L'\\');
                path += component;
            }
            start = end + 1;
        }
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

uint32_t platform_umask() {
    // Permission bits are not applied on Windows.
    return 0;
}

DirHandle platform_open_root() {
    std::wstring path;
    if (!long_path(".", &path)) return NO_DIR;
    return dir_handle(path);
}

DirHandle platform_open_file_system_root() {
    // The root of the working directory's drive.
    std::wstring path;
    if (!long_path("\\", &path)) return NO_DIR;
    return dir_handle(path);
}

DirHandle platform_open_walk(DirHandle root, const char* path) {
    std::wstring joined = win_dir(root)->path;
    const char* start = path;
    for (;;) {
        const char* end = start;
        while (*end != '\0' && !is_path_separator(*end))
            ++end;
        const auto length = static_cast<std::size_t>(end - start);
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            errno = EXDEV;
            return NO_DIR;
        }
        if (length > 0 && !(length == 1 && start[0] == '.')) {
            if (!append_component(&joined, start, length)) return NO_DIR;
            if (!is_plain_directory(joined)) return NO_DIR;
        }
        if (*end == '\0') break;
        start = end + 1;
    }
    return dir_handle(joined);
}

DirHandle platform_open_beneath_no_links(DirHandle root, const char* path) {
    const DirHandle dir = platform_open_walk(root, path);
    if (dir == NO_DIR && errno == EXDEV) errno = ELOOP;
    return dir;
}

DirHandle platform_open_beneath(DirHandle root, const char* path) {
    return platform_open_walk(root, path);
}

DirHandle platform_open_dir_at(DirHandle dir, const char* name) {
    std::wstring path;
    if (!join(dir, name, &path) || !is_plain_directory(path)) return NO_DIR;
    return dir_handle(path);
}

DirHandle platform_open_dir_to_change(DirHandle dir, const char* name) {
    return platform_open_dir_at(dir, name);
}

void platform_close_dir(DirHandle dir) {
    delete win_dir(dir);
}

int platform_error_outside() {
    return EXDEV;
}

int platform_stat_at(DirHandle dir, const char* name, EntryStat* out) {
    std::wstring path;
    if (!join(dir, name, &path)) return -1;
    // A link is never looked through.
    return stat_path(path, false, out);
}

int platform_dir_stat(DirHandle dir, EntryStat* out) {
    return stat_path(win_dir(dir)->path, false, out);
}

int platform_mkdir_at(DirHandle dir, const char* name, uint32_t) {
    std::wstring path;
    if (!join(dir, name, &path)) return -1;
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

FileHandle platform_create_file_at(DirHandle dir, const char* name, uint32_t, bool* created) {
    std::wstring path;
    if (!join(dir, name, &path)) return NO_FILE;
    *created = true;
    HANDLE file = create_new(path);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // Never write through a link (or other reparse point) at the name itself.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            errno = EEXIST;
            return NO_FILE;
        }
        file = CreateFileW(path.c_str(), GENERIC_WRITE, EXTRACTED_SHARING, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        *created = false;
        BY_HANDLE_FILE_INFORMATION info;
        if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) &&
            info.nNumberOfLinks > 1) {
            // Writing into it would change its other names too: a new file takes this name.
            CloseHandle(file);
            if (!remove_file(win_dir(dir)->path, path)) return NO_FILE;
            file = create_new(path);
            *created = true;
        } else if (file != INVALID_HANDLE_VALUE && !SetEndOfFile(file)) {
            set_errno_from_last_error();
            CloseHandle(file);
            return NO_FILE;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return NO_FILE;
    }
    // Only a disk file may receive an entry's data (a name the system maps to a device,
    // should one get this far, opens that device).
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        errno = EEXIST;
        return NO_FILE;
    }
    return reinterpret_cast<FileHandle>(file);
}

int platform_symlink_at(const char* target, DirHandle dir, const char* name) {
    std::wstring path;
    std::wstring wide_target;
    if (!join(dir, name, &path) || !wide_text(target, std::strlen(target), &wide_target)) {
        return -1;
    }
    if (wide_target.empty()) {
        errno = ENOENT;  // as Linux answers an empty target
        return -1;
    }
    // The target text is made as archived ('/' as '\'); it is only looked at, to flag a
    // link to a directory as one, which Windows needs to follow it.
    constexpr DWORD DIRECTORY_LINK = 0x1;  // SYMBOLIC_LINK_FLAG_DIRECTORY
    constexpr DWORD UNPRIVILEGED = 0x2;    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    DWORD flags = names_directory(win_dir(dir)->path, wide_target) ? DIRECTORY_LINK : 0;
    BOOLEAN made = CreateSymbolicLinkW(path.c_str(), wide_target.c_str(), flags | UNPRIVILEGED);
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) {
        // Systems before Windows 10 1703 know no unprivileged flag.
        made = CreateSymbolicLinkW(path.c_str(), wide_target.c_str(), flags);
    }
    if (!made) {
        const DWORD code = GetLastError();
        errno = code == ERROR_PRIVILEGE_NOT_HELD ? EPERM : errno_from_win32(code);
        return -1;
    }
    // Some systems (wine) answer success without making anything: only a link at the name
    // counts.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        errno = ENOSYS;
        return -1;
    }
    return 0;
}

int platform_link_at(DirHandle target_dir, const char* target_name, DirHandle dir,
                     const char* name) {
    std::wstring target;
    std::wstring path;
    if (!join(target_dir, target_name, &target) || !join(dir, name, &path)) return -1;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EPERM;  // as a link to a directory is on Linux
        return -1;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Windows would give the new name to what the link leads to, wherever that is.
        errno = EPERM;
        return -1;
    }
    if (!CreateHardLinkW(path.c_str(), target.c_str(), nullptr)) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_unlink_at(DirHandle dir, const char* name) {
    std::wstring path;
    if (!join(dir, name, &path)) return -1;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A link to a directory (or a junction) goes as a directory does; never what it leads to.
    const bool directory_link = attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && !directory_link &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EACCES;  // as the runtime's unlink answers a directory
        return -1;
    }
    if (!directory_link) return remove_file(win_dir(dir)->path, path) ? 0 : -1;
    if (!RemoveDirectoryW(path.c_str())) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_remove_empty_dir_at(DirHandle dir, const char* name) {
    std::wstring path;
    if (!join(dir, name, &path)) return -1;
    if (!RemoveDirectoryW(path.c_str())) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

namespace {

// Appends the names of the directory at `path`.
int list_names(std::wstring path, std::vector<std::string>* names) {
    path += L"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        set_errno_from_last_error();
        return -1;
    }
    int rc = 0;
    do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) {
            continue;
        }
        std::string narrow;
        if (!narrow_text(data.cFileName, &narrow)) {
            rc = -1;
            break;
        }
        names->push_back(narrow);
    } while (FindNextFileW(find, &data));
    if (rc == 0 && GetLastError() != ERROR_NO_MORE_FILES) {
        set_errno_from_last_error();
        rc = -1;
    }
    FindClose(find);
    return rc;
}

}  // namespace

int platform_list_dir_at(DirHandle dir, const char* name, std::vector<std::string>* names) {
    std::wstring path;
    if (!join(dir, name, &path) || !is_plain_directory(path)) {
        if (errno == 0) errno = ENOTDIR;
        return -1;
    }
    return list_names(path, names);
}

int platform_list_open_dir(DirHandle dir, std::vector<std::string>* names) {
    return list_names(win_dir(dir)->path, names);
}

int platform_rename_at(DirHandle from_dir, const char* from_name, DirHandle to_dir,
                       const char* to_name) {
    std::wstring from;
    std::wstring to;
    if (!join(from_dir, from_name, &from) || !join(to_dir, to_name, &to)) return -1;
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_mkfifo_at(DirHandle, const char*, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int platform_set_times_at(DirHandle dir, const char* name, int64_t mtime, uint32_t nsec) {
    std::wstring path;
    if (!join(dir, name, &path)) return -1;
    HANDLE h = open_for_times(path);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int rc = set_handle_times(h, mtime, nsec);
    CloseHandle(h);
    return rc;
}

int platform_set_mode_at(DirHandle, const char*, uint32_t) {
    // Permission bits are not applied on Windows.
    return 0;
}

int platform_dir_set_mode(DirHandle, uint32_t) {
    // Permission bits are not applied on Windows.
    return 0;
}

int platform_dir_set_times(DirHandle dir, int64_t mtime, uint32_t nsec) {
    HANDLE h = open_for_times(win_dir(dir)->path);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int rc = set_handle_times(h, mtime, nsec);
    CloseHandle(h);
    return rc;
}

long platform_file_write(FileHandle file, const void* buffer, std::size_t count) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const DWORD ask = io_count(count - done);
        DWORD wrote = 0;
        if (!WriteFile(h, p + done, ask, &wrote, nullptr)) {
            set_errno_from_last_error();
            return static_cast<long>(done);
        }
        if (wrote == 0) {
            errno = ENOSPC;
            return static_cast<long>(done);
        }
        done += wrote;
    }
    return static_cast<long>(done);
}

long platform_file_write_at(FileHandle file, int64_t offset, const void* buffer,
                            std::size_t count) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const auto at = static_cast<uint64_t>(offset) + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD wrote = 0;
        if (!WriteFile(h, p + done, io_count(count - done), &wrote, &where)) {
            set_errno_from_last_error();
            return static_cast<long>(done);
        }
        if (wrote == 0) {
            errno = ENOSPC;
            return static_cast<long>(done);
        }
        done += wrote;
    }
    return static_cast<long>(done);
}

int platform_file_set_size(FileHandle file, int64_t size) {
    HANDLE h = reinterpret_cast<HANDLE>(file);
    LARGE_INTEGER at;
    at.QuadPart = size;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

// No kernel copy between descriptors here: callers read and write themselves.
long platform_copy_between(int, int, uint64_t) {
    return -1;
}

long platform_copy_to_file(int, FileHandle, std::size_t) {
    return -1;
}

long platform_copy_range(int, int64_t, FileHandle, int64_t, std::size_t) {
    return -1;
}

long platform_read_at(int fd, void* buffer, std::size_t count, int64_t offset) {
    const auto shared = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (shared == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A read at an offset moves the position of a handle opened for ordinary reads, which the
    // reader's descriptor shares: the read goes through a handle of its own to the same file
    // (none for a pipe or a console, where the caller reads in order instead).
    HANDLE own =
        ReOpenFile(shared, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    long result = 0;
    if (ReadFile(own, buffer, io_count(count), &got, &where)) {
        result = static_cast<long>(got);
    } else if (GetLastError() != ERROR_HANDLE_EOF) {
        set_errno_from_last_error();
        result = -1;
    }
    // Only read from: closing cannot lose anything.
    CloseHandle(own);
    return result;
}

// A read at an offset through the descriptor's own handle: it moves the position to the end
// of what was read, which the caller does not mind.
long platform_read_from(int fd, void* buffer, std::size_t count, int64_t offset) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (ReadFile(handle, buffer, io_count(count), &got, &where)) return static_cast<long>(got);
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    set_errno_from_last_error();
    return -1;
}

int64_t platform_position(int fd) {
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : at;
}

// Windows folds case and drops trailing dots and blanks; volumes may have short names.
bool platform_dir_names_exact(DirHandle) {
    return false;
}

int platform_free_space(DirHandle dir, FreeSpace* out) {
    std::wstring path = win_dir(dir)->path;
    if (path.back() != L'\\') path.push_back(L'\\');
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
        set_errno_from_last_error();
        return -1;
    }
    out->bytes = available.QuadPart;
    // NTFS and FAT count no inodes: the space bounds the objects.
    out->inodes = UINT64_MAX;
    out->block = 4096;
    wchar_t volume[MAX_PATH + 1];
    DWORD sectors = 0;
    DWORD sector_bytes = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) &&
        GetDiskFreeSpaceW(volume, &sectors, &sector_bytes, &free_clusters, &clusters) &&
        sectors > 0 && sector_bytes > 0) {
        out->block = static_cast<uint64_t>(sectors) * sector_bytes;
    }
    return 0;
}

long platform_descriptor_limit() {
    // Extracted files and directories are Win32 handles, not runtime descriptors (a
    // directory is only its path here): a process may hold some 16 million of them.
    return 1L << 24;
}

int platform_file_set_mode(FileHandle, uint32_t) {
    // Permission bits are not applied on Windows.
    return 0;
}

int platform_next_data(int, int64_t, int64_t*, int64_t*) {
    // The holes of a file are not looked for here: every file is all data.
    errno = ENOSYS;
    return -1;
}

int platform_seek_to(int fd, int64_t offset) {
    return _lseeki64(fd, offset, SEEK_SET) < 0 ? -1 : 0;
}

// Extended attributes are not kept on Windows: the options that ask for them are refused.
bool platform_keeps_xattrs() {
    return false;
}

long platform_file_xattr_names(int, char*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

long platform_file_xattr_value(int, const char*, char*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_file_set_xattr(FileHandle, const char*, const void*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_fd_set_xattr(int, const char*, const void*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_dir_set_xattr(DirHandle, const char*, const void*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

int platform_open_attributes_in(const SourceDir*, const char*, bool) {
    errno = ENOSYS;
    return -1;
}

int platform_open_attributes_at(DirHandle, const char*) {
    errno = ENOSYS;
    return -1;
}

bool platform_has_selinux() {
    return false;
}

bool platform_error_is_no_attribute(int) {
    return false;
}

bool platform_may_change_owners() {
    return false;
}

// Owners are not set on Windows: every call fails as not supported.
int platform_file_set_owner(FileHandle, uint32_t, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int platform_dir_set_owner(DirHandle, uint32_t, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int platform_set_owner_at(DirHandle, const char*, uint32_t, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int platform_file_set_times(FileHandle file, int64_t mtime, uint32_t nsec) {
    // Set on the open handle: the file is open without sharing, so a call by name would
    // be refused until it is closed.
    return set_handle_times(reinterpret_cast<HANDLE>(file), mtime, nsec);
}

int platform_file_close(FileHandle file) {
    if (!CloseHandle(reinterpret_cast<HANDLE>(file))) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

// ---- time ------------------------------------------------------------------

int platform_localtime(int64_t time, LocalTime* out) {
    const __time64_t t = time;
    struct tm tm;
    // The runtime refuses times before 1970 and after 3000 with a non-zero result.
    if (_localtime64_s(&tm, &t) != 0) return -1;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return 0;
}

// ---- network ---------------------------------------------------------------

uint64_t platform_monotonic_ms() {
    return static_cast<uint64_t>(GetTickCount64());
}

bool platform_is_terminal(int fd) {
    return _isatty(fd) != 0;
}

// A console is one per process: two descriptors that are both terminals share it.
bool platform_same_terminal(int a, int b) {
    return _isatty(a) != 0 && _isatty(b) != 0;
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
    tm.tm_isdst = -1;
    const __time64_t t = _mktime64(&tm);
    if (t == -1) return -1;
    *out = static_cast<int64_t>(t);
    return 0;
}

int platform_resolve(const char* host, const char* service, NetAddress* out, int max) {
    addrinfo hints{};
    hints.ai_flags = 0;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return -1;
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

// Waits until `sock` can be read (or, with `for_write`, written), at most `timeout_ms`
// (negative: no limit). Returns 1 when ready, 0 when the time ran out, -1 on failure.
int wait_for_socket(SOCKET sock, bool for_write, int timeout_ms) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(sock, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(sock, &failed);
    timeval limit{};
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    const int n = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr,
                         for_write ? &failed : nullptr, timeout_ms < 0 ? nullptr : &limit);
    if (n == SOCKET_ERROR) return -1;
    if (n == 0) return 0;
    return FD_ISSET(sock, &ready) ? 1 : -1;
}

}  // namespace

// Sets or clears a socket's non-blocking mode. Returns 0, or the socket layer's error.
static int set_nonblocking(SOCKET sock, bool on) {
    u_long value = on ? 1 : 0;
    // FIONBIO is an unsigned constant that ioctlsocket takes as a long.
    const auto command = static_cast<long>(static_cast<int32_t>(FIONBIO));
    return ioctlsocket(sock, command, &value) == 0 ? 0 : WSAGetLastError();
}

SocketHandle platform_connect(const NetAddress* address, int timeout_ms, int* error) {
    ADDRESS_FAMILY family = AF_INET;
    std::memcpy(&family, address->bytes, sizeof family);
    const SOCKET sock = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) {
        *error = WSAGetLastError();
        return NO_SOCKET;
    }
    int failure = set_nonblocking(sock, true);
    if (failure == 0 && (connect(sock, reinterpret_cast<const sockaddr*>(address->bytes),
                                 static_cast<int>(address->length)) != 0)) {
        failure = WSAGetLastError();
        if (failure == WSAEWOULDBLOCK) {
            const int ready = wait_for_socket(sock, true, timeout_ms);
            if (ready > 0) {
                failure = 0;
            } else if (ready == 0) {
                failure = WSAETIMEDOUT;
            } else {
                int code = 0;
                int length = sizeof code;
                failure = getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                     &length) == 0 &&
                                  code != 0
                              ? code
                              : WSAECONNREFUSED;
            }
        }
    }
    if (failure == 0) failure = set_nonblocking(sock, false);
    if (failure != 0) {
        *error = failure;
        // The connection failed already; a failing close has nothing left to report.
        (void)closesocket(sock);
        return NO_SOCKET;
    }
    return static_cast<SocketHandle>(sock);
}

bool platform_timed_out(int error) {
    return error == WSAETIMEDOUT;
}

long platform_send(SocketHandle sock, const void* buffer, std::size_t count) {
    const int n = send(static_cast<SOCKET>(sock), static_cast<const char*>(buffer),
                       static_cast<int>(io_count(count)), 0);
    if (n == SOCKET_ERROR) {
        errno = EIO;
        return -1;
    }
    return n;
}

long platform_recv(SocketHandle sock, void* buffer, std::size_t count, int timeout_ms) {
    if (timeout_ms >= 0) {
        const int ready = wait_for_socket(static_cast<SOCKET>(sock), false, timeout_ms);
        if (ready == 0) return RECV_TIMED_OUT;
        if (ready < 0) {
            errno = EIO;
            return -1;
        }
    }
    const int n = recv(static_cast<SOCKET>(sock), static_cast<char*>(buffer),
                       static_cast<int>(io_count(count)), 0);
    if (n == SOCKET_ERROR) {
        errno = EIO;
        return -1;
    }
    return n;
}

int platform_close_socket(SocketHandle sock) {
    if (closesocket(static_cast<SOCKET>(sock)) != 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

uint32_t platform_htonl(uint32_t value) {
    return htonl(value);
}

uint16_t platform_htons(uint16_t value) {
    return htons(value);
}

// ---- programs as filters (-I PROG) ------------------------------------------

int platform_pipe(int fds[2]) {
    // Neither end is inherited: the program gets its own copy of one end only.
    if (_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) {
        fds[0] = fds[1] = -1;
        return -1;
    }
    return 0;
}

namespace {

// `text` (UTF-8, else the ANSI code page) as wide characters, as it is.
bool program_text(const char* text, std::wstring* out) {
    const int length = static_cast<int>(std::strlen(text));
    out->clear();
    if (length == 0) return true;
    for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(page, flags, text, length, nullptr, 0);
        if (n <= 0) continue;
        out->resize(static_cast<std::size_t>(n));
        if (MultiByteToWideChar(page, flags, text, length, out->data(), n) == n) return true;
    }
    errno = EINVAL;
    return false;
}

// Appends `arg` quoted as the runtime's parser of a command line splits it again: inside
// double quotes, backslashes doubled where a quote follows them, and quotes escaped.
void append_argument(std::wstring* line, const std::wstring& arg) {
    if (!line->empty()) line->push_back(L' ');
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(arg);
        return;
    }
    line->push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line->append(backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

// An inheritable copy of the handle of descriptor `fd`, or nullptr.
HANDLE inheritable_copy(int fd) {
    const auto original = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (original == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// This process's environment with the "NAME=value" texts of `extra` set in it, as a
// block of wide texts (each NUL-terminated, one more NUL at the end).
bool environment_block(const char* const* extra, std::wstring* out) {
    std::vector<std::wstring> added;
    for (const char* const* text = extra; *text != nullptr; ++text) {
        std::wstring wide;
        if (!program_text(*text, &wide)) return false;
        added.push_back(wide);
    }
    wchar_t* current = GetEnvironmentStringsW();
    if (current == nullptr) return false;
    out->clear();
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::size_t equals = text.find(L'=', 1);
        bool replaced = false;
        for (const std::wstring& add : added) {
            const std::size_t add_equals = add.find(L'=');
            replaced = replaced || (equals != std::wstring::npos && add_equals == equals &&
                                    _wcsnicmp(add.c_str(), text.c_str(), equals) == 0);
        }
        if (!replaced) out->append(text).push_back(L'\0');
    }
    (void)FreeEnvironmentStringsW(current);
    for (const std::wstring& add : added)
        out->append(add).push_back(L'\0');
    out->push_back(L'\0');
    return true;
}

}  // namespace

long platform_start_program(const char* const* argv, int in, int out, const char* const* extra_env,
                            int pass_fd) {
    if (pass_fd >= 0) {
        errno = ENOSYS;  // a descriptor by number means nothing to a Windows program
        return -1;
    }
    std::wstring line;
    for (const char* const* arg = argv; *arg != nullptr; ++arg) {
        std::wstring wide;
        if (!program_text(*arg, &wide)) return -1;
        append_argument(&line, wide);
    }
    std::wstring environment;
    const bool own_environment = extra_env != nullptr && extra_env[0] != nullptr;
    if (own_environment && !environment_block(extra_env, &environment)) {
        errno = ENOMEM;
        return -1;
    }
    HANDLE child_in = inheritable_copy(in);
    HANDLE child_out = inheritable_copy(out);
    HANDLE child_err = inheritable_copy(2);
    if (child_in == nullptr || child_out == nullptr) {
        for (HANDLE h : {child_in, child_out, child_err}) {
            if (h != nullptr) (void)CloseHandle(h);
        }
        errno = EBADF;
        return -1;
    }
    // Only these three handles go to the program, whatever else is inheritable here.
    HANDLE handles[3] = {child_in, child_out, child_err};
    const DWORD handle_count = child_err != nullptr ? 3 : 2;
    SIZE_T size = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list_bytes(size > 0 ? size : 1);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    const bool listed =
        size > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  handle_count * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = listed ? sizeof info : sizeof info.StartupInfo;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = child_in;
    info.StartupInfo.hStdOutput = child_out;
    info.StartupInfo.hStdError = child_err != nullptr ? child_err : GetStdHandle(STD_ERROR_HANDLE);
    info.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION process{};
    // The program is looked up as the system looks up a command: with ".exe", on PATH.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        (own_environment ? CREATE_UNICODE_ENVIRONMENT : 0) |
                                            (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                        own_environment ? environment.data() : nullptr, nullptr,
                                        &info.StartupInfo, &process);
    const DWORD error = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    for (HANDLE h : {child_in, child_out, child_err}) {
        if (h != nullptr) (void)CloseHandle(h);
    }
    if (!started) {
        errno = errno_from_win32(error);
        return -1;
    }
    (void)CloseHandle(process.hThread);
    return reinterpret_cast<long>(process.hProcess);
}

int platform_wait_program(long handle) {
    const auto process = reinterpret_cast<HANDLE>(handle);
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
        set_errno_from_last_error();
        (void)CloseHandle(process);
        return -1;
    }
    DWORD code = 0;
    const BOOL got = GetExitCodeProcess(process, &code);
    if (!got) set_errno_from_last_error();
    (void)CloseHandle(process);
    if (!got) return -1;
    // Windows' codes are wider than a status: a larger one (an exception's) shows as 255.
    return code <= 255 ? static_cast<int>(code) : 255;
}

bool platform_error_is_broken_pipe(int err) {
    return err == EPIPE;
}

// No such signal: the caller ends the run itself.
void platform_die_of_broken_pipe() {}

void platform_sleep_ms(uint64_t ms) {
    Sleep(static_cast<DWORD>(ms));
}

// No signals to count: --totals=SIGNAL is refused.
bool platform_count_signal(const char* name) {
    (void)name;
    return false;
}

int platform_take_signal_count() {
    return 0;
}

// No signals to wait for: wait=SIGNAL is refused.
int platform_prepare_signal_wait(const char* name) {
    (void)name;
    return -1;
}

void platform_wait_signal(int number) {
    (void)number;
}

int platform_open_terminal_output() {
    return _open("CONOUT$", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// ---- stop signals: the console's Ctrl-C, Ctrl-Break and close ---------------------

namespace {

// The one state the console's handler touches: the first stop asked for (as the number of
// the signal it stands for), or 0.
volatile LONG interrupt_noted = 0;

// How long the handler lets the run reach its next buffer before the console's default
// ends the process (a read that waits for input is not cut short here).
constexpr int STOP_WAIT_STEPS = 30;
constexpr DWORD STOP_WAIT_STEP_MS = 100;

BOOL WINAPI note_console_stop(DWORD event) {
    LONG number = 0;
    switch (event) {
        case CTRL_C_EVENT:
            number = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            number = SIGBREAK;
            break;
        case CTRL_CLOSE_EVENT:
            number = SIGTERM;
            break;
        default:
            return FALSE;
    }
    (void)InterlockedCompareExchange(&interrupt_noted, number, 0);
    for (int i = 0; i < STOP_WAIT_STEPS; ++i)
        Sleep(STOP_WAIT_STEP_MS);
    return FALSE;
}

}  // namespace

void platform_catch_interrupts() {
    (void)SetConsoleCtrlHandler(note_console_stop, TRUE);  // without a console: nothing to catch
}

int platform_interrupt_signal() {
    return static_cast<int>(interrupt_noted);
}

bool platform_error_is_interrupted(int err) {
    return err == EINTR && interrupt_noted != 0;
}

// As the console's own handling of Ctrl-C ends a program.
void platform_die_of_signal(int signal_number) {
    (void)signal_number;
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Console events come in a thread of their own: nothing to keep from the others.
unsigned platform_block_interrupts() {
    return 0;
}

void platform_restore_interrupts(unsigned held) {
    (void)held;
}
