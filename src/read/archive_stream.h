// The bytes of the archive being read, as the entry reader takes them: the source, the
// decoder its first bytes call for, and the read-ahead thread.
#pragma once

#include <memory>
#include <string>

#include "common/filter_program.h"
#include "common/messages.h"
#include "common/thread_owners.h"
#include "read/byte_source.h"
#include "read/fetch.h"
#include "read/prefixed_source.h"
#include "read/resuming_source.h"
#include "read/threaded_source.h"

/// Where the archive of a read run comes from, and whether it may be read ahead.
struct ArchiveStreamSettings {
    std::string archive_name;      // a file, "-" for standard input, or a URL
    FetchSettings fetch;           // for a URL: --cacert, --timeout
    bool read_ahead = false;       // a decoder or a network source may have a thread of its own
    int decoder_threads = 1;       // threads a decoder may use for blocks side by side
    int slow_decoder_threads = 1;  // the same for the slow ones (bzip2, xz)
    std::string compress_program;  // -I PROG: the archive is read through "PROG -d"
    // Ranged reading of a remote archive.
    bool may_hop = false;  // entries' data may be skipped (a listing, or x of some members)
    int connections = 1;   // --connections: parallel ranges of a large remote archive
};

/// Opens the archive of a read run and stacks what its bytes go through: a compressed
/// stream is decoded (by its first bytes, whatever letter was given), and a decoder or a
/// network source works in a thread of its own when the run may use two. Ends the run with
/// a message when the archive cannot be opened or its format is not built in. A fatal
/// message of the run stops its threads (read-ahead, decoders', connections') first.
class ArchiveStream : private ThreadOwner {
   public:
    ArchiveStream(const ArchiveStreamSettings& settings, Messages& messages);
    /// Stacks the same over `raw`, an archive opened already (`read_ahead` as in the settings).
    ArchiveStream(std::unique_ptr<ByteSource> raw, bool read_ahead, Messages& messages);
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;

    /// The decoded bytes.
    ByteSource& bytes() { return *top_; }
    /// The origin (file, socket), for its descriptor and size.
    ByteSource& origin() { return *raw_; }
    /// Whether a thread of its own reads (and decodes) the archive ahead.
    bool reads_ahead() const { return ahead_ != nullptr; }
    /// Whether the archive is a zip archive (read by the zip reader, not as a tar).
    bool is_zip() const { return zip_; }
    /// Whether the archive is a local file that can be opened again from its start.
    bool can_reopen() const { return reopenable_; }
    /// Waits for the -I program the archive is read through, if any: false (said, and the
    /// run's status failed) when it failed.
    bool finish_program() { return program_ == nullptr || program_->finish(); }

   private:
    void stack(const ArchiveStreamSettings& settings, bool network, Messages& messages);
    /// For a remote archive: lets the source hop over entries' data of a plain tar, or
    /// downloads a large one in parallel ranges. Returns whether it hops.
    bool use_ranges(const ArchiveStreamSettings& settings, bool plain, Messages& messages);
    /// Ends the run naming what the input is, where its first bytes say it is no tar (or
    /// it is empty); notes a zip archive.
    void refuse_foreign(Messages& messages);

    void start_program(const std::string& command, Messages& messages);
    /// The run ends: the stack goes, from the top down, and its threads with it.
    void stop_threads() override;

    // Declared in the order they stack; destroyed from the top down.
    std::unique_ptr<ByteSource> program_input_;  // -I PROG: the archive the program reads
    std::unique_ptr<FilterProgram> program_;
    std::unique_ptr<ByteSource> raw_;
    ResumingSource* remote_ = nullptr;  // raw_, when it is a remote archive's first response
    std::unique_ptr<PrefixedSource> start_;
    std::unique_ptr<ThreadedSource> ahead_;
    std::unique_ptr<ByteSource> decoded_;
    ByteSource* top_ = nullptr;
    bool reopenable_ = false;
    bool zip_ = false;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};
