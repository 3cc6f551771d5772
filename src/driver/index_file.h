// --index-file: the verbose listing written to a file of its own.
#pragma once

#include <string>

#include "common/messages.h"

/// The file of --index-file, created (or truncated) when a name is given and closed at the
/// end of the run. A file that cannot be created ends the run.
class IndexFile {
   public:
    IndexFile(const std::string& name, Messages& messages);
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    /// The descriptor the listing goes to: the file's, or `otherwise` when there is none.
    int descriptor_or(int otherwise) const { return fd_ >= 0 ? fd_ : otherwise; }

   private:
    int fd_ = -1;
};
