// Turning entries into directories and regular files below the working directory.
#pragma once

#include <string>

#include "common/entry.h"
#include "common/messages.h"
#include "extract/directory_cache.h"
#include "platform/platform.h"
#include "read/entry_sink.h"

/// The sink of extract mode: makes each entry's missing parents, then the directory or
/// file, and writes a file's data. Every failure is reported and the run goes on; a file
/// that cannot take its data ends it.
class Extractor : public EntrySink {
   public:
    Extractor(bool unlink_first, Messages& messages)
        : unlink_first_(unlink_first), messages_(messages) {}
    ~Extractor() override;
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    /// Makes the entry; wants the data of a file it created.
    bool begin(const Entry& entry) override;
    FileHandle data_file() override { return file_; }
    void data(const char* bytes, std::size_t count) override;
    /// Sets the file's times and closes it.
    void end(const Entry& entry) override;

    /// Creates every leading directory of `path` (results ignored); `path` is unchanged on
    /// return.
    void make_parent_dirs(char* path);

   private:
    bool unlink_first_;
    Messages& messages_;
    std::string path_;  // the current entry's name, made relative
    DirectoryCache made_;
    FileHandle file_ = NO_FILE;  // the current entry's file while its data flows
};
