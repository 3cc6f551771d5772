#include "volume/volume_writer.h"

#include "platform/platform.h"
#include "volume/volume_header.h"
#include "volume/volume_prompt.h"

VolumeWriter::VolumeWriter(std::vector<std::string> names, uint64_t volume_bytes, int fd,
                           Messages& messages)
    : names_(std::move(names)), volume_bytes_(volume_bytes), fd_(fd), messages_(messages) {}

bool VolumeWriter::next_volume() {
    if (platform_close(fd_) != 0) return false;
    fd_ = -1;
    ++index_;
    if (has_script_) {
        // The script may name the next volume; else the next -f name, else the same again
        // (a script that moved the full one away).
        std::string name = index_ < names_.size() ? names_[index_] : names_[index_ - 1];
        if (!run_volume_script(script_, static_cast<int>(index_ + 1), names_[index_ - 1], &name,
                               messages_)) {
            messages_.end_run();
        }
        if (index_ < names_.size()) {
            names_[index_] = name;
        } else {
            names_.push_back(name);
        }
    } else if (index_ >= names_.size()) {
        // No more names given: the terminal gives the next, by default the last one again.
        std::string name = names_.back();
        if (!ask_next_volume(static_cast<int>(index_ + 1), &name, messages_)) {
            messages_.fatal(Msg::volume_names_used_up, index_ + 1);
        }
        names_.push_back(name);
    }
    fd_ = platform_create_archive(names_[index_].c_str());
    if (fd_ < 0) {
        messages_.report_last_error(Action::create_archive, names_[index_].c_str());
        messages_.end_run();
    }
    in_volume_ = 0;
    std::string name;
    uint64_t left = 0;
    uint64_t done = 0;
    if (tracker_.in_data(&name, &left, &done)) {
        TarHeader header;
        fill_continuation(&header, name, left, done);
        if (platform_write(fd_, &header, sizeof header) != static_cast<long>(sizeof header)) {
            return false;
        }
        in_volume_ = sizeof header;
    }
    return true;
}

bool VolumeWriter::write(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (in_volume_ >= volume_bytes_ && !next_volume()) return false;
        const uint64_t room = volume_bytes_ - in_volume_;
        const std::size_t n = room < count ? static_cast<std::size_t>(room) : count;
        if (platform_write(fd_, bytes, n) != static_cast<long>(n)) return false;
        tracker_.feed(bytes, n);
        in_volume_ += n;
        bytes += n;
        count -= n;
    }
    return true;
}

int VolumeWriter::close() {
    const int fd = fd_;
    fd_ = -1;
    const int closed = fd >= 0 ? platform_close(fd) : 0;
    if (!volno_file_.empty()) {
        write_volno_file(volno_file_, static_cast<int>(index_ + 1), messages_);
        volno_file_.clear();
    }
    return closed;
}
