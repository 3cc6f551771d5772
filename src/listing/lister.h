// The listing of entries: a name per line, or the long line.
#pragma once

#include <cstddef>
#include <string>

#include "common/entry.h"
#include "common/name_quoting.h"
#include "listing/output_stream.h"
#include "read/entry_sink.h"

/// How the lines of a listing are written beyond the verbosity.
struct ListingStyle {
    QuotingStyle quoting = QuotingStyle::escape;  // names and link targets
    bool utf8 = false;                            // valid UTF-8 in names stays as it is
    bool numeric_owner = false;                   // long lines: ids, never names
    bool utc = false;                             // long lines: times in UTC, not local
    bool block_numbers = false;  // -R: "block N: " first, N the entry's header block
    int block_offset = 0;        // added to N
};

/// Prints each entry as the verbosity asks: nothing (0), the name (1), or the long line (2
/// and more), to one descriptor. The owner and size columns of the long line only grow.
class Lister : public EntrySink {
   public:
    /// `write` defaults to the descriptor's own write.
    Lister(int verbosity, int fd, StreamWriteFn write = nullptr, ListingStyle style = {});
    Lister(const Lister&) = delete;
    Lister& operator=(const Lister&) = delete;
    /// Writes out what is held.
    ~Lister() override { flush(); }

    /// Whether list() prints anything.
    bool active() const { return verbosity_ > 0; }

    /// Prints the line of one entry and flushes it.
    void list(const Entry& entry);
    /// Appends the line list() would print to `out` (nothing when not active): the columns
    /// grow as they do when the line is printed.
    void format(const Entry& entry, std::string* out);
    /// Writes `count` bytes of lines made by format(); flushes them unless lines are held.
    void write_text(const char* bytes, std::size_t count);
    /// With -R, writes where the archive ended, as GNU tar does: "block N: ** Block of NULs
    /// **" at the zero block `block`, or "** End of File **" (`at_zeros` false), whatever
    /// the verbosity.
    void list_end(uint64_t block, bool at_zeros);
    /// Holds lines in the buffer until it is full or flush() is called (a listing that no
    /// one watches line by line), instead of writing each line at once.
    void hold_lines() { holds_lines_ = true; }
    /// Writes out the lines held.
    void flush() { (void)stream_flush(&stream_); }

    /// Lists the entry; never wants its data.
    bool begin(const Entry& entry) override {
        list(entry);
        return false;
    }

   private:
    void format_long(const Entry& entry, std::string* out);
    void append_name(const std::string& name, std::string* out) const;

    int verbosity_;
    ListingStyle style_;
    int owner_width_ = 6;
    int size_width_ = 5;
    char bytes_[STREAM_BUFFER_SIZE];
    OutputStream stream_;
    std::string line_;          // the line being printed
    bool holds_lines_ = false;  // lines wait in the buffer
};
