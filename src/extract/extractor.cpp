#include "extract/extractor.h"

#include <cstring>

#include "extract/entry_name.h"
#include "format/tar_header.h"

Extractor::~Extractor() {
    // A run that ended inside the data: what was written is all there is.
    if (file_ != NO_FILE) (void)platform_file_close(file_);
}

void Extractor::make_parent_dirs(char* path) {
    bool chain = true;          // every directory before `p` is known to exist
    std::size_t chain_len = 0;  // the length of that part of the path
    const char* component = path;
    for (char* p = path; *p != '\0'; ++p) {
        if (!is_path_separator(*p, PLATFORM_PATH_STYLE)) continue;
        const auto len = static_cast<std::size_t>(p - path);
        const auto component_len = static_cast<std::size_t>(p - component);
        component = p + 1;
        if (p[1] == '\0') break;
        // "." and empty components name a directory already on the way.
        if (component_len == 0 || (component_len == 1 && p[-1] == '.')) continue;
        if (chain && made_.knows(path, len)) {
            chain_len = len;
            continue;
        }
        const char separator = *p;
        *p = '\0';
        const bool made = platform_mkdir(path) == 0;
        *p = separator;
        if (chain && made) {
            chain_len = len;
        } else {
            chain = false;
        }
    }
    made_.remember(path, chain_len);
}

bool Extractor::begin(const Entry& entry) {
    path_ = entry.path;
    make_relative(path_.data());
    path_.resize(std::strlen(path_.c_str()));
    const char* path = path_.c_str();
    if (has_parent_component(path)) {
        messages_.report(Action::extract, path, platform_error_not_permitted());
        messages_.set_failed();
        return false;
    }
    if (unlink_first_ && platform_unlink(path) != 0) {
        messages_.report_last_error(Action::delete_file, path);
    }
    make_parent_dirs(path_.data());

    const uint32_t type = file_type(entry.stat.mode);
    if (entry.typeflag == TYPE_FLAG_HARD_LINK) {
        messages_.report(Action::create_link, path, platform_error_not_supported());
    } else if (type == TYPE_SYMLINK) {
        messages_.report(Action::create_symlink, path, platform_error_not_supported());
    } else if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE || type == TYPE_FIFO) {
        messages_.report(Action::make_node, path, platform_error_not_supported());
    } else if (type == TYPE_DIRECTORY) {
        if (platform_mkdir(path) != 0) {
            messages_.report_last_error(Action::create_directory, path);
        } else {
            made_.remember(path, path_.size());
        }
    } else {
        file_ = platform_create_file(path);
        if (file_ != NO_FILE) return true;
        messages_.report_last_error(Action::create_file, path);
        messages_.set_failed();
    }
    return false;
}

void Extractor::data(const char* bytes, std::size_t count) {
    if (platform_file_write(file_, bytes, count) != static_cast<long>(count)) {
        messages_.fatal(Msg::short_write);
    }
}

void Extractor::end(const Entry& entry) {
    if (platform_file_set_times(file_, entry.stat.mtime) != 0) {
        messages_.report_last_error(Action::set_times, path_.c_str());
    }
    const FileHandle file = file_;
    file_ = NO_FILE;
    if (platform_file_close(file) != 0) messages_.fatal(Msg::short_write);
}
