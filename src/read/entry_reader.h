// Turning the archive's blocks into entries: headers, long-name records, extended headers,
// sparse maps and the end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "format/pax_records.h"
#include "format/tar_header.h"
#include "read/read_window.h"

/// Reads header blocks and the records that describe the next entry (GNU long names, pax
/// extended headers, sparse maps); leaves each entry's data in the input for the caller.
/// An extended header ('x') applies to the next entry, a global one ('g') to every later
/// entry; a pax name wins over a long-name record, which wins over the header's fields.
class EntryReader {
   public:
    EntryReader(ReadWindow& input, Messages& messages) : input_(input), messages_(messages) {}

    /// Reads up to and including the next entry's header (and the map of a sparse entry)
    /// into `entry`. Returns false at the archive's end (a block whose first byte is NUL, or
    /// no more input). A damaged header block after the first (a wrong checksum, an
    /// impossible size) is reported and passed over with the blocks after it, up to the
    /// next valid header, and makes the status 1. Ends the run with a message on a cut or
    /// malformed record, or a damaged first header.
    bool next(Entry* entry);

    /// With `ignore`, blocks without a name (the zero blocks that end an archive) are passed
    /// over, and only the input's end ends the archive (-i).
    void set_ignore_zeros(bool ignore) { ignore_zeros_ = ignore; }

    /// With `numbered`, messages about damaged headers begin with "block N: " (-R).
    void set_block_numbers(bool numbered) { block_numbers_ = numbered; }

    /// Whether next() has returned false: the archive's end was reached.
    bool at_end() const { return at_end_; }
    /// Where the archive ended, once next() has returned false: the block of the zero
    /// block that ended it, or of the input's end (ended_at_zeros() false).
    uint64_t end_block() const { return block_at_; }
    bool ended_at_zeros() const { return ended_at_zeros_; }

    /// The header block of the entry last returned.
    const TarHeader& header() const { return header_; }

   private:
    /// The name field of the header last read (a record\'s own name).
    std::string header_name() const;
    bool read_header();
    /// Whether the size field of the header block read can be an entry's size.
    bool size_is_possible() const;
    void read_long_record(int64_t size);
    void read_extended_header(int64_t size, bool global);
    void collect_attributes(PaxAttributes* attrs);
    void apply_attributes(const PaxAttributes& attrs, Entry* entry);
    void take_old_sparse_map(Entry* entry);
    void take_pax_sparse_map(const PaxSparse& sparse, Entry* entry);
    void read_data_map(Entry* entry);
    void check_sparse_map(const Entry& entry);

    ReadWindow& input_;
    Messages& messages_;
    TarHeader header_{};
    bool pre_posix_warned_ = false;
    bool headers_seen_ = false;  // a valid header block was read
    bool skipping_ = false;      // looking for a valid header after a damaged one
    bool first_block_ = true;    // the next header read is the archive's first block
    // Names taken from long records for the next entry; empty when none came. They are
    // dropped after that entry (kept over a multivolume record).
    std::string long_path_;
    std::string long_link_;
    bool keep_long_names_ = false;  // the entry last returned was a multivolume record
    bool ignore_zeros_ = false;
    bool block_numbers_ = false;
    uint64_t block_at_ = 0;  // the block of the header last read
    bool ended_at_zeros_ = false;
    bool at_end_ = false;
    std::string pending_;  // the records of extended headers for the next entry
    std::map<std::string, std::string> global_;  // the values of global headers, by key
    std::size_t global_bytes_ = 0;
    std::string data_;                // the data of the extended header being read
    std::vector<PaxRecord> records_;  // its records
};
