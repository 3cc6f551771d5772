// The zip reader over arbitrary bytes read as a stream (its local headers one after
// another, as from standard input), in small pieces: whatever the bytes, it must end, by
// the end of the members or by a message, without reading past what it was given, and give
// each member's sink no more data than the entry it handed over says.
//
// Input: one byte that chooses the piece size, then the archive.
#include <algorithm>
#include <cstring>

#include "common/messages.h"
#include "harness.h"
#include "read/byte_source.h"
#include "read/zip_reader.h"

namespace {

void drop_message(void*, const char*, std::size_t) {}

// The bytes, a piece of at most `piece` at a time.
class PieceSource : public ByteSource {
   public:
    PieceSource(const uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    long read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min({count, size_ - at_, piece_});
        if (n > 0) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

   private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class CountingSink : public EntrySink {
   public:
    bool begin(const Entry& entry) override {
        expected_ = entry.data_size;
        got_ = 0;
        return true;
    }
    void data(const char*, std::size_t count) override {
        got_ += static_cast<int64_t>(count);
        if (got_ > expected_) finding("more data than the entry's size");
    }
    void end(const Entry&) override {
        if (got_ != expected_) finding("less data than the entry's size");
    }

   private:
    int64_t expected_ = 0;
    int64_t got_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    PieceSource source(data + 1, size - 1, 1 + data[0] % 97);
    Messages messages(drop_message);
    CountingSink sink;
    try {
        ZipReader zip(source, -1, -1, messages);
        Entry entry;
        bool readable = true;
        // Each member takes at least its header's bytes: the loop ends with the input.
        while (zip.next(&entry, &readable)) {
            if (!readable) continue;
            sink.begin(entry);
            zip.deliver(&sink);
            sink.end(entry);
        }
        zip.finish();
    } catch (const ProcessEnd&) {
        // A message ended the run, as it would the program.
    }
    return 0;
}
