// Taking entries out of an archive file in place, so that the archive lists without error
// whatever moment the run stops at.
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"
#include "update/update_target.h"

/// The name of the entry that stands for the bytes still being moved while entries are
/// taken out; an archive whose --delete was stopped half-way may show it.
inline constexpr const char* UNFINISHED_DELETE_NAME = "tar-delete-unfinished";

/// Removes the entries of `target` marked in `removed` (one flag per scanned entry): the
/// entries after the first one removed are first copied behind the archive's end, then
/// moved up one piece at a time, each reachable through a placeholder entry
/// (UNFINISHED_DELETE_NAME) until its header is in place; the file is cut last. A failure
/// before the first entry is reached through the copy leaves the archive as it was (the
/// copy cut away); one after leaves an archive that lists every entry kept. Failures end
/// the run with a message naming `name`.
void delete_in_place(const UpdateTarget& target, const std::vector<bool>& removed,
                     const std::string& name, Messages& messages);
