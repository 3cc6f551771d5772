// Archive bytes from an open file descriptor: a file, a pipe or a device.
#pragma once

#include "read/byte_source.h"

/// Reads a descriptor it owns (closed when the source goes). On a regular file it knows the
/// size, skips by seeking (never past the end, so a cut archive still reads short) and
/// copies in the kernel.
class FileSource : public ByteSource {
   public:
    explicit FileSource(int fd);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    int64_t bytes_left() override;
    int64_t file_position() const override { return size_ >= 0 ? offset_ : -1; }
    int64_t skip(int64_t count) override;
    long copy_to_file(FileHandle file, std::size_t count) override;
    uint64_t origin_bytes() const override { return static_cast<uint64_t>(offset_); }
    int64_t origin_size() const override { return size_; }

    int descriptor() const override { return fd_; }

   private:
    int fd_;
    int64_t size_;    // size of a regular file, or -1
    int64_t offset_;  // position of the next byte read, from where the source began
    // Once the source has skipped, it reads at offsets (one call per read, none per skip):
    // the file's position of offset_ 0, else -1 while it reads in order.
    int64_t origin_ = -1;
    bool ended_;  // a read reported the end of input; none is made again
};
