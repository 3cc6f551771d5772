// A directory handle shared by whoever uses it: the cache of parents, an entry being made.
#pragma once

#include <memory>

#include "platform/platform.h"

/// One open directory, closed when its last holder lets go of it. The handle, not the
/// name it was opened by, is what later calls trust: a name may point elsewhere by now.
class OpenDir {
   public:
    explicit OpenDir(DirHandle handle) : handle_(handle) {}
    ~OpenDir() { platform_close_dir(handle_); }
    OpenDir(const OpenDir&) = delete;
    OpenDir& operator=(const OpenDir&) = delete;

    DirHandle handle() const { return handle_; }

   private:
    DirHandle handle_;
};

using DirRef = std::shared_ptr<const OpenDir>;

/// Takes ownership of `handle` (NO_DIR gives an empty reference).
inline DirRef adopt_dir(DirHandle handle) {
    return handle == NO_DIR ? DirRef() : std::make_shared<const OpenDir>(handle);
}
