// Turning the archive's blocks into entries: headers, long-name records and the end.
#pragma once

#include <string>

#include "common/entry.h"
#include "common/messages.h"
#include "format/tar_header.h"
#include "read/archive_input.h"

/// Reads header blocks and the records that carry names for the next entry; leaves each
/// entry's data in the input for the caller.
class EntryReader {
   public:
    EntryReader(ArchiveInput& input, Messages& messages) : input_(input), messages_(messages) {}

    /// Reads up to and including the next entry's header into `entry`. Returns false at the
    /// archive's end (a block whose first byte is NUL, or no more input). Ends the run with
    /// a message on a cut or malformed header or record.
    bool next(Entry* entry);

    /// The header block of the entry last returned.
    const TarHeader& header() const { return header_; }

   private:
    bool read_header();
    void read_long_record(int64_t size);

    ArchiveInput& input_;
    Messages& messages_;
    TarHeader header_{};
    bool pre_posix_warned_ = false;
    // Names taken from long records for the next entry; empty when none came. They are
    // dropped after that entry (kept over a multivolume record).
    std::string long_path_;
    std::string long_link_;
    bool keep_long_names_ = false;  // the entry last returned was a multivolume record
};
