// Following the entries of an archive as its bytes go by, to tell which entry's data a
// byte belongs to: where a volume ends, the next begins with that entry's continuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/tar_header.h"

/// Takes the bytes of an archive this program writes (header blocks, GNU long-name records,
/// extended headers, data and its fill), in pieces of any size.
class EntryTracker {
   public:
    /// Takes the next `count` bytes of the archive.
    void feed(const char* bytes, std::size_t count);

    /// Whether the next byte lies in an entry's data or its fill; then sets its name, the
    /// bytes of its data still to come (0 in the fill) and those that came.
    bool in_data(std::string* name, uint64_t* left, uint64_t* done) const;

   private:
    void take_header();

    TarHeader block_{};  // the header block being collected: fill_ bytes of it
    std::size_t fill_ = 0;
    uint64_t skip_ = 0;              // bytes of the record or data (with fill) still to go by
    bool data_ = false;              // they are an entry's data
    bool long_name_record_ = false;  // they are a long-name record's text
    uint64_t size_ = 0;              // the entry's data size
    uint64_t passed_ = 0;            // its bytes (with fill) gone by
    std::string name_;               // the entry's name
    std::string long_name_;          // the name of the long-name record before the next entry
};
