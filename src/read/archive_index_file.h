// An archive's index file, local or remote, read in parts: its head first (a version-1
// index whole), then only the windows of the checkpoints a run starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "read/archive_index.h"
#include "read/fetch.h"
#include "read/index_plan.h"
#include "read/range_fetch.h"

class ArchiveIndexFile {
   public:
    /// The first bytes read: most heads fit, so most indexes take one request before their
    /// windows.
    static constexpr int64_t FIRST_READ = int64_t{512} << 10;
    /// The largest index (or head) read; one of a million entries is far smaller.
    static constexpr int64_t INDEX_MAX = int64_t{512} << 20;

    /// The index at `where`: a file, or an http:// or https:// URL (asked for without
    /// following redirects; no request makes the run end).
    ArchiveIndexFile(std::string where, const FetchSettings& settings, Messages& messages);
    ~ArchiveIndexFile();
    ArchiveIndexFile(const ArchiveIndexFile&) = delete;
    ArchiveIndexFile& operator=(const ArchiveIndexFile&) = delete;

    enum class Load { ok, missing, malformed };
    /// Reads the head (or a version-1 index whole) into `index`: missing when there is no
    /// such file or it shows at once that it is no index (a server's page for any path),
    /// malformed when it is not one this program writes.
    Load load(ArchiveIndex* index);

    /// Reads the windows the runs' checkpoints need that are not read yet (windows close
    /// together in one request). False when they cannot be read.
    bool load_windows(std::vector<IndexRun>* runs);

    const std::string& where() const { return where_; }

   private:
    /// The bytes [from, to) of the file (after load()'s first read), appended to `out`.
    bool read(int64_t from, int64_t to, std::string* out);
    bool read_first(std::string* first);
    bool read_first_remote(std::string* first);

    std::string where_;
    FetchSettings settings_;
    Messages& messages_;
    bool remote_;
    int fd_ = -1;
    int64_t size_ = -1;                   // the file's length, where known
    bool whole_ = false;                  // the first read gave the whole file
    std::unique_ptr<RangeFetch> ranges_;  // a remote file's later reads
    int64_t head_ = 0;                    // the head's length (version 2)
};
