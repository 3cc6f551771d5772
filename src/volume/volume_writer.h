// Writing a multi-volume archive: the archive's bytes split over volume files of a given
// size, each after the first beginning with the continuation of the entry cut before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "volume/entry_tracker.h"

/// Writes the archive to the volumes named, in order, `volume_bytes` to each but the last.
class VolumeWriter {
   public:
    /// `fd`: the first volume, created already.
    VolumeWriter(std::vector<std::string> names, uint64_t volume_bytes, int fd, Messages& messages);

    /// Writes all `count` bytes, going on to the next volume where one is full. Returns
    /// false when a write failed (the error left for the report). Ends the run when more
    /// volumes are needed than named, or one cannot be created.
    bool write(const char* bytes, std::size_t count);

    /// Closes the volume being written. Returns 0, or -1.
    int close();

   private:
    bool next_volume();

    std::vector<std::string> names_;
    uint64_t volume_bytes_;
    int fd_;
    Messages& messages_;
    std::size_t index_ = 0;   // the volume being written
    uint64_t in_volume_ = 0;  // bytes written to it
    EntryTracker tracker_;
};
