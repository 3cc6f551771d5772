// Writing a multi-volume archive: the archive's bytes split over volume files of a given
// size, each after the first beginning with the continuation of the entry cut before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "volume/entry_tracker.h"
#include "volume/volume_script.h"

/// Writes the archive to the volumes named, in order, `volume_bytes` to each but the last.
class VolumeWriter {
   public:
    /// `fd`: the first volume, created already.
    VolumeWriter(std::vector<std::string> names, uint64_t volume_bytes, int fd, Messages& messages);

    /// Writes all `count` bytes, going on to the next volume where one is full. Returns
    /// false when a write failed (the error left for the report). Ends the run when more
    /// volumes are needed than named, or one cannot be created.
    bool write(const char* bytes, std::size_t count);

    /// Closes the volume being written (and writes the --volno-file). Returns 0, or -1.
    int close();

    /// -F: runs `script` at the end of each volume; it may name the next.
    void set_script(VolumeScript script) {
        script_ = std::move(script);
        has_script_ = true;
    }
    /// --volno-file: the file that gets the last volume's number at close().
    void set_volno_file(std::string path) { volno_file_ = std::move(path); }

   private:
    bool next_volume();

    std::vector<std::string> names_;
    uint64_t volume_bytes_;
    int fd_;
    Messages& messages_;
    std::size_t index_ = 0;   // the volume being written
    uint64_t in_volume_ = 0;  // bytes written to it
    EntryTracker tracker_;
    VolumeScript script_;
    bool has_script_ = false;
    std::string volno_file_;
};
