#include "extract/extract_root.h"

ExtractRoot::ExtractRoot(bool file_system_root)
    : root_(adopt_dir(file_system_root ? platform_open_file_system_root() : platform_open_root())) {
}

namespace {

DirRef fail(PlaceFailure* failure, std::string path, int err) {
    failure->outside = err == platform_error_outside();
    failure->path = std::move(path);
    failure->err = err;
    return DirRef();
}

}  // namespace

// Opens (or makes) the component of `parent` that ends at `end`, in `from`, the directory
// of the components before it. A name there is never followed when it is a symbolic link,
// except by a lookup beneath the root.
DirRef ExtractRoot::step(const DirRef& from, const std::string& parent, std::size_t end, bool make,
                         PlaceFailure* failure) {
    const std::size_t slash = end == 0 ? std::string::npos : parent.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = parent.substr(start, end - start);
    const std::string prefix = parent.substr(0, end);
    const DirHandle at = from->handle();
    DirRef dir = adopt_dir(platform_open_dir_at(at, name.c_str()));
    if (dir != nullptr) return dir;
    const int err = platform_error();
    const ErrorKind kind = platform_error_kind(err);
    if (kind == ErrorKind::missing) {
        if (!make) return fail(failure, prefix, err);
        const bool made_now = platform_mkdir_at(at, name.c_str(), 0777) == 0;
        // A directory that appeared meanwhile serves as well.
        if (!made_now && platform_error_kind(platform_error()) != ErrorKind::exists) {
            return fail(failure, prefix, platform_error());
        }
        dir = adopt_dir(platform_open_dir_at(at, name.c_str()));
        if (dir == nullptr) return fail(failure, prefix, platform_error());
        EntryStat stat{};
        if (made_now && platform_dir_stat(dir->handle(), &stat) == 0) remember_made(stat);
        if (made_now && guard_ != nullptr)
            guard_->made_on_the_way(guard_->context, from, name, prefix, dir);
        return dir;
    }
    if (kind != ErrorKind::not_directory && kind != ErrorKind::loop) {
        return fail(failure, prefix, err);
    }
    EntryStat stat{};
    if (platform_stat_at(at, name.c_str(), &stat) != 0) return fail(failure, prefix, err);
    if (file_type(stat.mode) != TYPE_SYMLINK) {
        // Something that is not a directory stands in the way: what keeps the directory
        // from being made, or from being found.
        return fail(failure, prefix, make ? platform_error_exists() : err);
    }
    // A link on the way: followed only as far as it stays beneath the root.
    if (guard_ != nullptr) guard_->link_ahead(guard_->context);
    dir = adopt_dir(platform_open_beneath(root_->handle(), prefix.c_str()));
    if (dir == nullptr) return fail(failure, prefix, platform_error());
    return dir;
}

DirRef ExtractRoot::open_parent(const std::string& parent, bool make, PlaceFailure* failure) {
    if (DirRef known = cache_.find(parent)) return known;
    if (guard_ != nullptr) {
        if (DirRef found = guard_->resolve_first(guard_->context, root_, parent)) {
            cache_.put(parent, found);
            return found;
        }
    }
    // Most parents exist: one lookup beneath the root finds them.
    DirRef dir = adopt_dir(platform_open_beneath(root_->handle(), parent.c_str()));
    if (dir == nullptr) {
        const int err = platform_error();
        const ErrorKind kind = platform_error_kind(err);
        if (kind != ErrorKind::missing && kind != ErrorKind::not_directory &&
            kind != ErrorKind::loop) {
            return fail(failure, parent, err);
        }
        // Something on the way is missing or in the way: from the deepest directory known,
        // a component at a time, to make it or to name the one that fails.
        std::size_t end = parent.size();
        DirRef from;
        while (from == nullptr) {
            end = parent.rfind('/', end - 1);
            if (end == std::string::npos) {
                from = root_;
                end = 0;
                break;
            }
            from = cache_.find(std::string_view(parent).substr(0, end));
        }
        while (end < parent.size()) {
            const std::size_t next_slash = parent.find('/', end == 0 ? 0 : end + 1);
            const std::size_t next = next_slash == std::string::npos ? parent.size() : next_slash;
            from = step(from, parent, next, make, failure);
            if (from == nullptr) return from;
            if (next < parent.size()) cache_.put(std::string_view(parent).substr(0, next), from);
            end = next;
        }
        dir = from;
    }
    cache_.put(parent, dir);
    return dir;
}

bool ExtractRoot::place(const std::string& path, bool make, Placement* out, PlaceFailure* failure) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        out->dir = root_;
        out->name = path;
        return true;
    }
    out->dir = open_parent(path.substr(0, slash), make, failure);
    if (out->dir == nullptr) return false;
    out->name = path.substr(slash + 1);
    return true;
}
