// The seek table of a seekable zstd archive (the Zstandard seekable format, as --seekable
// writes it): a skippable frame at the file's end that lists every frame's compressed and
// decoded size, read for an archive index instead of finding the frames by decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/archive_index.h"
#include "read/xz_blocks.h"

/// The footer's length: the number of frames, the descriptor, the magic.
inline constexpr std::size_t ZSTD_SEEK_FOOTER = 9;

/// The length of the seek table's skippable frame that `footer` (the file's last
/// ZSTD_SEEK_FOOTER bytes) ends, or -1 when they are no seek table's footer.
int64_t zstd_seek_table_length(const std::string& footer);

/// Reads the seek table `table` (the whole skippable frame) that ends a file of `size`
/// bytes: the frames' starts, compressed and decoded, in `starts` (the first at 0, 0), and
/// the decoded length in `*decoded`. False when it is malformed or does not describe the
/// bytes before it (the frames' lengths must add up to the table's place).
bool parse_zstd_seek_table(const std::string& table, int64_t size,
                           std::vector<std::pair<int64_t, int64_t>>* starts, int64_t* decoded);

/// The checkpoints of a seekable zstd archive of `size` bytes: its start and each frame that
/// begins `span` or more decoded bytes after the last one, from its seek table. False
/// (nothing changed) when it has none that describes it.
bool note_zstd_seek_table(const ReadAtFn& read_at, int64_t size, int64_t span,
                          std::vector<IndexCheckpoint>* checkpoints, int64_t* decoded);
