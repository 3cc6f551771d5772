#include "write/backup_selection.h"

#include <cstring>

namespace {

struct WarningKeyword {
    const char* name;
    unsigned bits;  // the warnings of this program it stands for; 0: none it writes
};

// GNU tar's keywords; those naming warnings this program never writes have no bits.
constexpr WarningKeyword KEYWORDS[] = {
    {"all", WARN_ALL},
    {"file-changed", WARN_FILE_CHANGED},
    {"file-shrank", WARN_FILE_SHRANK},
    {"ignore-archive", WARN_IGNORE_ARCHIVE},
    {"failed-read", WARN_FAILED_READ},
    {"cachedir", WARN_CACHEDIR},
    {"xdev", WARN_XDEV},
    {"file-removed", WARN_FILE_REMOVED},
    {"alone-zero-block", 0},
    {"bad-dumpdir", 0},
    {"contiguous-cast", 0},
    {"decompress-program", 0},
    {"empty-transform", 0},
    {"existing-file", 0},
    {"file-ignored", 0},
    {"file-unchanged", 0},
    {"filename-with-nuls", 0},
    {"missing-zero-blocks", 0},
    {"new-directory", 0},
    {"record-size", 0},
    {"rename-directory", 0},
    {"symlink-cast", 0},
    {"timestamp", 0},
    {"unknown-cast", 0},
    {"unknown-keyword", 0},
    {"verbose", 0},
    {"xattr-write", 0},
};

}  // namespace

bool apply_warning_keyword(const std::string& keyword, unsigned* quiet) {
    if (keyword == "none") {
        *quiet = WARN_ALL;
        return true;
    }
    const bool silence = keyword.compare(0, 3, "no-") == 0;
    const std::string name = silence ? keyword.substr(3) : keyword;
    for (const WarningKeyword& known : KEYWORDS) {
        if (name != known.name) continue;
        if (silence) {
            *quiet |= known.bits;
        } else {
            *quiet &= ~known.bits;
        }
        return true;
    }
    return false;
}

const std::vector<std::string>& version_control_patterns() {
    // What GNU tar's --exclude-vcs leaves out.
    static const std::vector<std::string> patterns{
        "CVS",
        ".cvsignore",
        "RCS",
        "SCCS",
        ".git",
        ".gitignore",
        ".gitattributes",
        ".gitmodules",
        ".arch-ids",
        "{arch}",
        "=RELEASE-ID",
        "=meta-update",
        "=update",
        ".bzr",
        ".bzrignore",
        ".bzrtags",
        ".hg",
        ".hgignore",
        ".hgtags",
        "_darcs",
        ".svn",
    };
    return patterns;
}

bool parse_sparse_version(const std::string& text, SparseVersion* version) {
    if (text == "0.0" || text == "0") {
        *version = {0, 0};
    } else if (text == "0.1") {
        *version = {0, 1};
    } else if (text == "1.0" || text == "1") {
        *version = {1, 0};
    } else {
        return false;
    }
    return true;
}
