#include "read/entry_data.h"

#include "format/tar_header.h"

namespace {

constexpr uint64_t PIECE_SIZE = 1024;

// How many bytes after the first `consumed` may be taken when `available` bytes have
// arrived: whole pieces only, until the whole `occupied` span is there.
uint64_t usable_bytes(uint64_t consumed, uint64_t available, uint64_t occupied) {
    const uint64_t end = available >= occupied ? occupied : available / PIECE_SIZE * PIECE_SIZE;
    return end > consumed ? end - consumed : 0;
}

// Of `usable` bytes after the first `consumed`, those that are file data, not block fill.
uint64_t data_part(uint64_t consumed, uint64_t usable, uint64_t data) {
    if (consumed >= data) return 0;
    return data - consumed < usable ? data - consumed : usable;
}

// Large data: lets the kernel move it into the sink's file, never past the last whole piece
// the input holds. Returns the count copied, or 0 when it cannot.
uint64_t copy_in_kernel(ReadWindow& input, EntrySink& sink, uint64_t consumed, uint64_t data,
                        uint64_t occupied) {
    const FileHandle file = sink.data_file();
    if (file == NO_FILE) return 0;
    const int64_t in_input = input.source_left();
    if (in_input < 0) return 0;
    const uint64_t limit =
        usable_bytes(consumed, consumed + static_cast<uint64_t>(in_input), occupied);
    uint64_t want = data_part(consumed, limit, data);
    if (want > PLATFORM_KERNEL_COPY_MAX) want = PLATFORM_KERNEL_COPY_MAX;
    if (want == 0) return 0;
    const long copied = input.copy_to_file(file, static_cast<std::size_t>(want));
    return copied > 0 ? static_cast<uint64_t>(copied) : 0;
}

// Data in a regular file: offers the sink its place there, the whole pieces of it that are
// present. Returns true when the sink takes it from there.
bool offer_in_file(ReadWindow& input, EntrySink& sink, uint64_t data, uint64_t occupied) {
    const int64_t at = input.file_position();
    const int64_t behind = input.source_left();
    if (at < 0 || behind < 0) return false;
    const uint64_t available = input.held() + static_cast<uint64_t>(behind);
    const uint64_t present = data_part(0, usable_bytes(0, available, occupied), data);
    return sink.data_in_file(input.source().descriptor(), at, present);
}

}  // namespace

void deliver_entry_data(ReadWindow& input, EntrySink& sink, int64_t size, const std::string& name,
                        Messages& messages) {
    const uint64_t occupied = round_up_to_block(size);
    const uint64_t data = size > 0 ? static_cast<uint64_t>(size) : 0;
    if (data > 0 && offer_in_file(input, sink, data, occupied)) {
        skip_entry_data(input, size, name, messages);
        return;
    }
    uint64_t consumed = 0;
    while (consumed < occupied) {
        const std::size_t held = input.held();
        const uint64_t usable = usable_bytes(consumed, consumed + held, occupied);
        if (usable > 0) {
            const uint64_t part = data_part(consumed, usable, data);
            if (part > 0) sink.data(input.held_bytes(), static_cast<std::size_t>(part));
            input.consume(static_cast<std::size_t>(usable));
            consumed += usable;
            continue;
        }
        if (held == 0 && consumed < data && data - consumed >= PLATFORM_KERNEL_COPY_MIN) {
            const uint64_t copied = copy_in_kernel(input, sink, consumed, data, occupied);
            if (copied > 0) {
                consumed += copied;
                continue;
            }
        }
        const long now = input.fill();
        if (now <= static_cast<long>(held)) input.fail(messages, Msg::short_read, name);
    }
}

void skip_entry_data(ReadWindow& input, int64_t size, const std::string& name, Messages& messages) {
    const uint64_t occupied = round_up_to_block(size);
    if (occupied == 0) return;
    if (input.skip(static_cast<int64_t>(occupied)) != static_cast<int64_t>(occupied)) {
        input.fail(messages, Msg::short_read, name);
    }
}
