// Reading a zip archive as entries: the central directory where the archive is a regular
// file (it alone has the members' modes and symbolic links), the local headers one after
// another where it is a stream. Each member becomes the same Entry record a tar header
// does, and its data, inflated and CRC-checked, goes to the same sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/zlib_library.h"
#include "common/entry.h"
#include "common/messages.h"
#include "common/progress.h"
#include "format/zip_records.h"
#include "read/byte_source.h"
#include "read/entry_sink.h"

/// The members of one zip archive, in order.
class ZipReader {
   public:
    /// Reads `bytes`, the archive from its first byte. Where `fd` is the regular file of
    /// `file_size` bytes they come from, members are found through the central directory.
    ZipReader(ByteSource& bytes, int fd, int64_t file_size, Messages& messages);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    /// Reads the next member into `entry`: false after the last. A member this program
    /// cannot decode (encrypted, or of another method) sets *readable false; its data are
    /// passed over. Ends the run with a message on a damaged archive.
    bool next(Entry* entry, bool* readable);

    /// After the last member: reads a stream to its end (the central directory), so that
    /// what writes it is not cut off with a broken pipe.
    void finish();

    /// Tells `meter` how far into the archive the reading is, as it goes (nullptr: none).
    void set_progress(ProgressMeter* meter) { progress_ = meter; }

    /// Says why the member last returned cannot be read ("NAME: ..."), failing the run.
    void report_unreadable();

    /// Hands the member's data to `sink` (after its begin() asked for them), or passes over
    /// them where `sink` is nullptr. A CRC that does not match is reported after the data.
    void deliver(EntrySink* sink);

   private:
    class Input;

    bool next_in_directory(Entry* entry);
    bool next_in_stream(Entry* entry);
    void make_entry(Entry* entry);
    bool find_directory();
    void read_descriptor();
    void spool(std::size_t limit);
    template <typename Out>
    void decode(Out&& out);
    template <typename Out>
    void spool_stored(Out&& out);
    void load_zlib();
    [[noreturn]] void damaged();

    bool read_header(Input& input, std::size_t fixed,
                     bool (*parse)(const unsigned char*, std::size_t, ZipMember*),
                     ZipMember* member);

    std::unique_ptr<Input> input_;    // the members' headers and data
    std::unique_ptr<Input> central_;  // the central directory (a regular file only)
    Messages& messages_;
    int fd_;
    int64_t file_size_;
    bool directory_mode_ = false;
    uint64_t central_next_ = 0;  // where the next central header lies
    uint64_t central_end_ = 0;
    uint64_t members_left_ = 0;
    ZipMember member_;
    bool sizes_known_ = true;  // the member's compressed size is known before its data
    bool spooled_ = false;     // its data are decoded into spool_ already
    std::string spool_;
    bool delivered_ = true;  // the data of the member last returned are consumed
    bool is_file_ = false;   // that member is a regular file, whose data go to a sink
    ProgressMeter* progress_ = nullptr;
    ZlibLibrary zlib_;
    bool zlib_loaded_ = false;
};
