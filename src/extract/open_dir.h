// A directory handle shared by whoever uses it: the cache of parents, an entry being made.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

/// What tells one directory from every other: its device and inode.
struct DirIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

/// One open directory, closed when its last holder lets go of it. The handle, not the
/// name it was opened by, is what later calls trust: a name may point elsewhere by now.
/// That holds on Linux, where the handle is a descriptor; on Windows a directory handle is
/// a path string, so there the name is what is trusted (and extraction runs without writer
/// threads).
class OpenDir {
   public:
    explicit OpenDir(DirHandle handle) : handle_(handle) {}
    ~OpenDir() { platform_close_dir(handle_); }
    OpenDir(const OpenDir&) = delete;
    OpenDir& operator=(const OpenDir&) = delete;

    DirHandle handle() const { return handle_; }

    /// The directory's identity, asked of the system the first time. Returns false when it
    /// cannot be told. For one thread only (the extraction's reader).
    bool identity(DirIdentity* out) const {
        if (known_ == 0) {
            EntryStat stat{};
            known_ = platform_dir_stat(handle_, &stat) == 0 ? 1 : -1;
            identity_ = DirIdentity{stat.holding_device, stat.inode};
        }
        *out = identity_;
        return known_ > 0;
    }

    /// Whether its names are the same only when their bytes are (platform_dir_names_exact),
    /// asked the first time. For one thread only (the extraction's reader).
    bool names_exact() const {
        if (exact_ == 0) exact_ = platform_dir_names_exact(handle_) ? 1 : -1;
        return exact_ > 0;
    }

   private:
    DirHandle handle_;
    mutable int known_ = 0;  // 0: not asked yet; 1: identity_ holds it; -1: it cannot be told
    mutable DirIdentity identity_;
    mutable int exact_ = 0;  // 0: not asked yet; 1: exact; -1: not, or not known
};

using DirRef = std::shared_ptr<const OpenDir>;

/// Takes ownership of `handle` (NO_DIR gives an empty reference).
inline DirRef adopt_dir(DirHandle handle) {
    return handle == NO_DIR ? DirRef() : std::make_shared<const OpenDir>(handle);
}
