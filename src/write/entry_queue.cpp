#include "write/entry_queue.h"

#include <utility>

#include "platform/platform.h"
#include "write/hole_scan.h"

EntryQueue::EntryQueue(CreateContext& context, const QueueLimits& limits)
    : context_(context), limits_(limits) {}

EntryQueue::~EntryQueue() {
    for (const PreparedEntry& entry : entries_) {
        // Only read from: closing cannot lose anything.
        if (entry.source == DataOrigin::opened) (void)platform_close(entry.fd);
    }
}

void EntryQueue::add(const ObjectRef& object, const EntryStat& stat, WalkKind kind,
                     const std::string* dumpdir) {
    const auto take_dumpdir = [dumpdir](PreparedEntry& entry) {
        if (dumpdir == nullptr) return;
        entry.has_dumpdir = true;
        entry.dumpdir = *dumpdir;
    };
    if (context_.read_ahead == nullptr) {
        prepare_entry(object, stat, kind, &current_);
        take_dumpdir(current_);
        (void)write_entry(context_, current_);
        return;
    }
    PreparedEntry entry;
    prepare_entry(object, stat, kind, &entry);
    take_dumpdir(entry);
    if (wants_file_data(context_, entry)) {
        open_ahead(entry);
    } else if (entry.source == DataOrigin::open_later) {
        // The archive itself, or a second name of a file archived: no data is read.
        entry.source = DataOrigin::none;
    }
    // The walk goes on: the object's directory may be closed before the entry is written.
    read_attributes_in(context_, entry);
    entry.dir = nullptr;
    entry.leaf = nullptr;
    while (entries_.size() >= limits_.entries)
        write_oldest();
    entries_.push_back(std::move(entry));
}

void EntryQueue::write_all() {
    while (!entries_.empty())
        write_oldest();
}

// Opens the regular file of `entry` and gives its first bytes to the pool to read; large
// files that the archive takes in kernel copies stay open for the writer alone.
void EntryQueue::open_ahead(PreparedEntry& entry) {
    FileReadAhead& pool = *context_.read_ahead;
    const uint64_t size = entry.stat.size > 0 ? static_cast<uint64_t>(entry.stat.size) : 0;
    const bool kernel_copy =
        size >= PLATFORM_KERNEL_COPY_MIN && context_.output.takes_kernel_copies();
    // -S: a file that may have holes is read where its data lies, nothing of it ahead.
    // --xattrs: its attributes are read from the descriptor when its entry is written.
    const bool holes = (context_.detect_holes && may_have_holes(entry.stat)) ||
                       wants_attributes(context_.attributes);
    const uint64_t ahead = kernel_copy || holes ? 0 : size;
    const std::size_t want =
        static_cast<std::size_t>(ahead < limits_.ahead_per_file ? ahead : limits_.ahead_per_file);
    if (want > 0) {
        while (!pool.has_room(want) && !entries_.empty())
            write_oldest();
    } else {
        while (open_files_ >= limits_.open_files && !entries_.empty())
            write_oldest();
    }
    // A file read ahead is told from a FIFO or device put in its place by its reader.
    const auto open = [&] {
        return want > 0 ? platform_open_unchecked_in(entry.dir, entry.leaf, context_.follow_links)
                        : platform_open_regular_in(entry.dir, entry.leaf, context_.follow_links);
    };
    int fd = open();
    if (fd < 0 && platform_error_is_descriptor_limit(platform_error()) && !entries_.empty()) {
        // The files held ahead took the descriptors: give them back and try once more.
        write_all();
        fd = open();
    }
    if (fd < 0) {
        entry.source = DataOrigin::failed;
        entry.open_error = platform_error();
    } else if (want > 0) {
        pool.submit(fd, want, want == size, true);
        entry.source = DataOrigin::read_ahead;
    } else {
        entry.source = DataOrigin::opened;
        entry.fd = fd;
        ++open_files_;
    }
}

void EntryQueue::write_oldest() {
    PreparedEntry entry = std::move(entries_.front());
    entries_.pop_front();
    if (entry.source == DataOrigin::opened) --open_files_;
    (void)write_entry(context_, entry);
}
