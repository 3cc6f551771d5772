// What the read driver hands each entry to: the lister, the extractor, or both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/entry.h"
#include "platform/platform.h"

/// Takes the entries of an archive in order, and the data of those it asks for.
class EntrySink {
   public:
    virtual ~EntrySink() = default;

    /// Takes the next entry. Returns true when the sink wants the entry's data.
    virtual bool begin(const Entry& entry) = 0;

    /// A file the data may be copied into by the kernel, or NO_FILE; asked while data flows.
    virtual FileHandle data_file() { return NO_FILE; }

    /// Whether the sink may take entries' data from the regular file open on `fd` itself
    /// (data_in_file()): the reader then reads ahead little more than the headers. Asked
    /// once, before the first entry, when the archive is such a file.
    virtual bool reads_archive_file(int /*fd*/) { return false; }

    /// Offers the entry's data where it lies: at `offset` in the regular file open on `fd`,
    /// of which `present` bytes are there (fewer than the entry's when the archive is cut).
    /// Returns true when the sink reads them from there itself; the reader then passes over
    /// them. Asked once, before any data().
    virtual bool data_in_file(int /*fd*/, int64_t /*offset*/, uint64_t /*present*/) {
        return false;
    }

    /// Takes the next `count` bytes of the entry's data (only after begin() returned true).
    virtual void data(const char*, std::size_t) {}

    /// Called once the entry's data has all arrived (only after begin() returned true).
    virtual void end(const Entry&) {}

    /// Called once after the archive's last entry.
    virtual void finish() {}
};

/// Hands every entry to two sinks, the first one first; the data goes to whichever asked.
class SinkPair : public EntrySink {
   public:
    SinkPair(EntrySink& first, EntrySink& second) : first_(first), second_(second) {}

    bool begin(const Entry& entry) override {
        first_wants_ = first_.begin(entry);
        second_wants_ = second_.begin(entry);
        return first_wants_ || second_wants_;
    }
    FileHandle data_file() override {
        // A kernel copy feeds one sink only.
        if (first_wants_ && second_wants_) return NO_FILE;
        return first_wants_ ? first_.data_file() : second_.data_file();
    }
    void data(const char* bytes, std::size_t count) override {
        if (first_wants_) first_.data(bytes, count);
        if (second_wants_) second_.data(bytes, count);
    }
    void end(const Entry& entry) override {
        if (first_wants_) first_.end(entry);
        if (second_wants_) second_.end(entry);
    }
    void finish() override {
        first_.finish();
        second_.finish();
    }

   private:
    EntrySink& first_;
    EntrySink& second_;
    bool first_wants_ = false;
    bool second_wants_ = false;
};
