// The directories an extraction has made, so that later entries need not ask for them.
#pragma once

#include <cstddef>
#include <string>

/// One chain of directories known to exist: every component prefix of the chain is one.
/// Archives list a directory's entries together, so one chain serves most of them.
class DirectoryCache {
   public:
    /// Whether the first `len` bytes of `path` name a directory of the chain.
    bool knows(const char* path, std::size_t len) const;
    /// Records that the first `len` bytes of `path` name an existing directory.
    void remember(const char* path, std::size_t len);
    /// Forgets every directory.
    void clear() { chain_.clear(); }

   private:
    std::string chain_;
};
