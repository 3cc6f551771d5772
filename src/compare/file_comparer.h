// Compares each entry of an archive with the file system object of its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/entry.h"
#include "common/messages.h"
#include "listing/lister.h"
#include "read/entry_sink.h"

/// An entry sink that writes, on the listing's output, one line for each difference it finds
/// ("NAME: Size differs"), in the order type, mode, owner, group, time, size, contents (a
/// directory's time and a symbolic link's attributes other than its target do not count),
/// and reports an object that is not there ("Cannot stat"). Any difference makes the run fail.
class FileComparer : public EntrySink {
   public:
    /// With `absolute_names` an entry's leading "/" is kept (a verified archive's names are
    /// those of the files it was made of); otherwise names are taken as extraction takes them.
    FileComparer(Lister& lister, Messages& messages, bool absolute_names = false);
    ~FileComparer() override;
    FileComparer(const FileComparer&) = delete;
    FileComparer& operator=(const FileComparer&) = delete;

    bool begin(const Entry& entry) override;
    void data(const char* bytes, std::size_t count) override;
    void end(const Entry& entry) override;

   private:
    void differs(Msg what, const std::string& name);
    void differs(Msg what, const std::string& name, const std::string& other);
    bool same_file_type(const Entry& entry, const EntryStat& found);
    void compare_link(const Entry& entry, const std::string& name);
    void compare_hard_link(const Entry& entry, const std::string& name, const EntryStat& found);
    bool open_data(const Entry& entry, const std::string& name);
    int64_t file_offset(int64_t data_offset) const;
    void close_file();

    std::string file_name(const std::string& path) const;

    Lister& lister_;
    Messages& messages_;
    bool absolute_names_;
    // The regular file whose contents are compared with the entry's data, and how far.
    int fd_ = -1;
    std::string name_;
    const Entry* entry_ = nullptr;
    int64_t data_offset_ = 0;  // bytes of the entry's data compared so far
    bool contents_differ_ = false;
    std::unique_ptr<char[]> buffer_;
};
