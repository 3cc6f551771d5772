// The names of a -T list, read as they are needed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

/// Reads names from a descriptor it does not own: one per line, the line feed not part of
/// the name (a carriage return before it is), or with a NUL `separator` one per NUL byte.
/// Empty names are passed over; a last name needs no separator after it.
class NameList {
   public:
    NameList(int fd, char separator) : fd_(fd), separator_(separator) {}

    /// Puts the next name into `name`. Returns 1 with a name, 0 at the end of the list, -1
    /// when reading failed (platform_error() holds why; the list then ends).
    int next(std::string* name);

    /// The descriptor read.
    int descriptor() const { return fd_; }

   private:
    int fd_;
    char separator_;
    std::unique_ptr<char[]> buffer_;  // bytes start_ to end_-1 are read but not yet taken
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};
