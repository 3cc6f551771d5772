// The entries of create mode between the walk and the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "write/create_context.h"
#include "write/entry_writer.h"
#include "write/tree_walker.h"

/// Bounds of what is held between the walk and the archive.
struct QueueLimits {
    std::size_t entries = 256;                // objects found and not yet written
    std::size_t open_files = 16;              // files held open, not given to the file read-ahead
    std::size_t ahead_per_file = 128 * 1024;  // bytes of one file read ahead (at most the
                                              // pool's max_bytes); the writer reads on
};

/// Takes the objects a walk finds and writes their entries in the same order. With the
/// context's file read-ahead, each object is prepared when found (a regular file opened, its
/// first bytes given to the pool to read) and written once a bound is reached or write_all()
/// is called, so that the files are read while the entries before them are written; every
/// report comes when the entry's turn comes. Without one, each entry is written at once.
class EntryQueue {
   public:
    explicit EntryQueue(CreateContext& context, const QueueLimits& limits = QueueLimits());
    /// Closes the files of the entries never written.
    ~EntryQueue();
    EntryQueue(const EntryQueue&) = delete;
    EntryQueue& operator=(const EntryQueue&) = delete;

    /// Takes the object the walk is at (as WalkVisitor::visit() gets it); a directory of an
    /// incremental dump with its dumpdir (nullptr: none).
    void add(const ObjectRef& object, const EntryStat& stat, WalkKind kind,
             const std::string* dumpdir = nullptr);
    /// Writes every entry taken: the walk is about to report something, change directory or
    /// end.
    void write_all();

   private:
    void open_ahead(PreparedEntry& entry);
    void write_oldest();

    CreateContext& context_;
    const QueueLimits limits_;
    std::deque<PreparedEntry> entries_;  // in walk order
    std::size_t open_files_ = 0;         // entries_ with DataOrigin::opened
    PreparedEntry current_;              // the entry written at once, without a pool
};
