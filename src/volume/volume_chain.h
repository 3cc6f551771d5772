// Reading a multi-volume archive: its volumes, one after another, as one stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "format/tar_header.h"
#include "read/byte_source.h"
#include "volume/entry_tracker.h"
#include "volume/volume_script.h"

/// Reads the volume files in order. Each volume after the first may begin with a volume
/// label and a continuation header ('M'), which are passed over: the bytes of the entry cut
/// at the end of the volume before go on behind them. The stream ends with the last volume.
class VolumeChain : public ByteSource {
   public:
    /// Ends the run when the first volume cannot be opened.
    VolumeChain(std::vector<std::string> names, Messages& messages);
    ~VolumeChain() override;
    VolumeChain(const VolumeChain&) = delete;
    VolumeChain& operator=(const VolumeChain&) = delete;

    long read(void* buffer, std::size_t count) override;

    /// -F: runs `script` at the end of each volume; it may name the next.
    void set_script(VolumeScript script) {
        script_ = std::move(script);
        has_script_ = true;
    }
    /// --volno-file: the file that gets the last volume's number when the archive ends.
    void set_volno_file(std::string path) { volno_file_ = std::move(path); }
    uint64_t origin_bytes() const override { return passed_; }

   private:
    void open(std::size_t index);
    void pass_volume_start();
    void check_continuation();
    void count_trailing_zeros(const char* bytes, std::size_t count);

    std::vector<std::string> names_;
    Messages& messages_;
    std::size_t current_ = 0;
    int fd_ = -1;
    uint64_t passed_ = 0;
    VolumeScript script_;
    bool has_script_ = false;
    std::string volno_file_;
    EntryTracker tracker_;         // where in the archive's entries the bytes passed on end
    uint64_t trailing_zeros_ = 0;  // zero bytes at the end of what the volume gave so far
    // The first block of a volume after the first, when it is the archive's own: bytes
    // first_pos_ to first_len_-1 are still to pass on.
    TarHeader first_{};
    std::size_t first_pos_ = 0;
    std::size_t first_len_ = 0;
};
