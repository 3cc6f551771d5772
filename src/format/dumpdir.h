// GNU incremental dumps: the dumpdir, the list of a directory's names that a 'D' entry (or a
// GNU.dumpdir extended record) carries. Each name is a control letter, the name and a NUL;
// a last NUL ends the list. Pure code over the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Control letters of a dumpdir.
inline constexpr char DUMPDIR_IN_ARCHIVE = 'Y';   // a file in this archive
inline constexpr char DUMPDIR_NOT_DUMPED = 'N';   // a file left out: it has not changed
inline constexpr char DUMPDIR_DIRECTORY = 'D';    // a directory
inline constexpr char DUMPDIR_RENAME_FROM = 'R';  // a directory renamed: its old name
inline constexpr char DUMPDIR_RENAME_TO = 'T';    // and its new one (after an 'R')
inline constexpr char DUMPDIR_TEMPORARY = 'X';    // the directory where renames that
                                                  // go round (a and b swapped) keep one
                                                  // directory meanwhile: an empty 'R' or
                                                  // 'T' name stands for it

/// One name of a dumpdir.
struct DumpdirItem {
    char kind = DUMPDIR_IN_ARCHIVE;
    std::string name;
};

/// The bytes of the dumpdir of `items`, in the order given.
std::string encode_dumpdir(const std::vector<DumpdirItem>& items);

/// Splits the dumpdir `data` into its names. Fill after the ending NUL is ignored. Returns
/// false when it is damaged: an unknown letter, an empty name (but for 'R', 'T' and 'X'),
/// no ending NUL.
bool decode_dumpdir(std::string_view data, std::vector<DumpdirItem>* out);
