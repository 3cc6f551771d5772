#include "extract/extractor.h"

#include <cstring>

#include "extract/acl_text.h"
#include "extract/entry_name.h"
#include "extract/tree_removal.h"
#include "format/tar_header.h"

namespace {

constexpr uint32_t OWNER_ALL = 0700;

// The relative form of an entry's name or link target, as reports show it.
std::string relative_text(const std::string& name) {
    std::string text = name;
    make_relative(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool is_refused_name(const char* relative) {
    return has_parent_component(relative) || is_windows_alias(relative);
}

}  // namespace

Extractor::Extractor(const ExtractSettings& settings, Messages& messages)
    : settings_(settings),
      messages_(messages),
      umask_(platform_umask()),
      root_(settings.absolute_names),
      owner_ids_(settings.numeric_owner),
      maker_(messages) {
    if (!root_.ok()) messages_.fatal(Msg::chdir_failed, ".", platform_error_text(platform_error()));
    if (settings_.keep_old_files) settings_.overwrite.existing = ExistingFile::keep_old;
    if (settings.absolute_names) {
        char cwd[PLATFORM_PATH_MAX + 1];
        if (platform_getcwd(cwd, sizeof cwd) != 0) {
            messages_.fatal(Msg::chdir_failed, ".", platform_error_text(platform_error()));
        }
        cwd_ = absolute_path(cwd, "");
    }
}

bool Extractor::path_of(const std::string& name, std::string* shown, std::string* path) const {
    if (settings_.absolute_names) {
        // -P: the name says where, whatever it is; only the working directory itself is
        // never changed, as without -P.
        *shown = name;
        *path = absolute_path(name, cwd_);
        if (*path == cwd_) path->clear();
        return true;
    }
    *shown = relative_text(name);
    if (is_refused_name(shown->c_str())) return false;
    *path = normalized_path(*shown);
    return true;
}

// A run that ended inside the data: what was written is all there is (the maker closes it).
Extractor::~Extractor() = default;

uint32_t Extractor::mode_of(const Entry& entry) const {
    const uint32_t mode = entry.stat.mode & PERMISSIONS;
    return settings_.exact_permissions ? mode : mode & ~umask_;
}

bool Extractor::may_make(const Placement& place, const Entry& entry, Kind kind) {
    if (!needs_what_stands(settings_.overwrite, kind == Kind::directory)) return true;
    EntryStat there{};
    Standing standing = Standing::nothing;
    if (platform_stat_at(place.dir->handle(), place.name.c_str(), &there) == 0) {
        const uint32_t type = file_type(there.mode);
        standing = type == TYPE_DIRECTORY ? Standing::directory : Standing::other;
        if (type == TYPE_SYMLINK && kind == Kind::directory) {
            // A link leads to a directory beneath the root when a name below it can be
            // placed (the root follows links only beneath itself).
            Placement below;
            PlaceFailure failure;
            if (root_.place(path_ + "/-", false, &below, &failure)) {
                standing = Standing::directory_link;
            }
        }
    }
    switch (decide_overwrite(settings_.overwrite, kind == Kind::directory, entry.stat.mtime,
                             standing, there.mtime)) {
        case OverwriteAction::make:
            return true;
        case OverwriteAction::keep_report:
            refuse(kind == Kind::symlink     ? Action::create_symlink
                   : kind == Kind::hard_link ? Action::create_link
                   : kind == Kind::fifo      ? Action::make_node
                   : kind == Kind::directory ? Action::create_directory
                                             : Action::create_file,
                   shown_.c_str(), platform_error_exists());
            return false;
        case OverwriteAction::keep_silent:
            return false;
        case OverwriteAction::keep_warn:
            messages_.say(Msg::kept_newer_file, shown_.c_str());
            return false;
    }
    return true;
}

bool Extractor::name_taken(const Placement& place) const {
    EntryStat there{};
    return platform_stat_at(place.dir->handle(), place.name.c_str(), &there) == 0;
}

void Extractor::plan_file(const Placement& place, const Entry& entry, FilePlan* plan) const {
    plan->dir = place.dir;
    plan->name = place.name;
    plan->shown = shown_;
    plan->create_mode = entry.stat.mode & PERMISSIONS;
    plan->replace_in_way = true;
    plan->sparse = entry.layout == DataLayout::sparse;
    if (plan->sparse) {
        plan->map = entry.sparse_map;
    } else {
        plan->map.clear();
    }
    plan->size = entry.stat.size;
    plan->mode = mode_of(entry);
    plan->mode_always = settings_.exact_permissions;
    plan->owner = owner_step_;
    plan->set_time = !settings_.keep_file_times;
    plan->mtime = entry.stat.mtime;
    plan->mtime_nsec = entry.stat.mtime_nsec;
}

void Extractor::refuse(Action action, const char* path, int err) {
    messages_.report(action, path, err);
    messages_.set_failed();
}

// A name that is never made: one with a ".." component says so; other refused names (the
// aliases of Windows devices) are not permitted.
void Extractor::refuse_name(Action action, const char* path, const char* relative) {
    if (has_parent_component(relative)) {
        messages_.report_reason(action, path, Msg::reason_parent_component);
        messages_.set_failed();
        return;
    }
    refuse(action, path, platform_error_not_permitted());
}

void Extractor::refuse_outside(Action action, const char* path) {
    messages_.report_reason(action, path, Msg::reason_link_outside);
    messages_.set_failed();
}

// Deletes what is at the place's name (a non-directory, or an empty directory), so that
// something new can take it. Returns false when that cannot be done, as for a directory
// that holds something.
bool Extractor::clear_name(const Placement& place) {
    const DirHandle dir = place.dir->handle();
    const char* name = place.name.c_str();
    EntryStat there{};
    if (platform_stat_at(dir, name, &there) != 0) {
        return platform_error_kind(platform_error()) == ErrorKind::missing;
    }
    const bool directory = file_type(there.mode) == TYPE_DIRECTORY;
    before_removal(place);
    // --recursive-unlink: a directory that holds something goes too, with its contents,
    // beneath it only (no link is followed on the way).
    constexpr int MOST_LEVELS = 4096;
    const bool removed = directory ? platform_remove_empty_dir_at(dir, name) == 0 ||
                                         (removes_directory_trees(settings_.overwrite) &&
                                          remove_tree_at(dir, name, MOST_LEVELS) == 0)
                                   : platform_unlink_at(dir, name) == 0;
    if (!removed) return false;
    root_.forget(path_);
    return true;
}

void Extractor::unlink_first(const Placement& place) {
    const DirHandle dir = place.dir->handle();
    const char* name = place.name.c_str();
    EntryStat there{};
    if (platform_stat_at(dir, name, &there) != 0 &&
        platform_error_kind(platform_error()) == ErrorKind::missing) {
        return;  // nothing there yet is what deleting first is for
    }
    before_removal(place);
    if (platform_unlink_at(dir, name) == 0) {
        root_.forget(path_);
        return;
    }
    const int err = platform_error();
    if (platform_error_kind(err) == ErrorKind::missing) return;
    // An empty directory goes too; one that holds something stays, and the entry's own
    // making reports what it then cannot do.
    if (platform_error_kind(err) == ErrorKind::is_directory &&
        platform_remove_empty_dir_at(dir, name) == 0) {
        root_.forget(path_);
        return;
    }
    messages_.report(Action::delete_file, shown_.c_str(), err);
}

void Extractor::make_directory(const Placement& place, const Entry& entry) {
    const DirHandle dir = place.dir->handle();
    const char* name = place.name.c_str();
    DirectoryFixup fixup;
    fixup.path = path_;
    fixup.set_mode = true;
    fixup.mode = mode_of(entry);
    fixup.owner = owner_step_;
    fixup.set_time = !settings_.keep_file_times;
    fixup.mtime = entry.stat.mtime;
    fixup.mtime_nsec = entry.stat.mtime_nsec;
    // Until the end the owner may write and search it, so that its entries still go in.
    const uint32_t mode_meanwhile = fixup.mode | OWNER_ALL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (platform_mkdir_at(dir, name, mode_meanwhile) == 0) {
            if (platform_stat_at(dir, name, &fixup.identity) != 0) break;
            root_.remember_made(fixup.identity);
            if ((umask_ & OWNER_ALL) != 0) {
                // The umask took owner bits off: give them back for the run.
                const DirRef made = adopt_dir(platform_open_dir_to_change(dir, name));
                if (made != nullptr) (void)platform_dir_set_mode(made->handle(), mode_meanwhile);
            }
            fixups_.add(std::move(fixup));
            made_here(place, true);
            directory_in_place(place, true);
            return;
        }
        if (platform_error_kind(platform_error()) != ErrorKind::exists) break;
        EntryStat there{};
        if (platform_stat_at(dir, name, &there) != 0) break;
        if (file_type(there.mode) == TYPE_DIRECTORY) {
            // An existing directory is used; one that was there before the run takes the
            // archive's mode and time, unless --no-overwrite-dir keeps its own.
            fixup.identity = there;
            const bool changes =
                root_.made(there) || existing_directory_changes(settings_.overwrite);
            fixup.set_mode = changes;
            fixup.set_time = fixup.set_time && changes;
            fixups_.add(std::move(fixup));
            directory_in_place(place, false);
            return;
        }
        // Whatever else is at the name (a link above all) is replaced, never followed.
        if (attempt == 1 || !clear_name(place)) break;
    }
    refuse(Action::create_directory, shown_.c_str(), platform_error());
}

template <typename Make>
bool Extractor::make_replacing(const Placement& place, Action action, Make make) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (make()) return true;
        const int err = platform_error();
        if (attempt == 1 || platform_error_kind(err) != ErrorKind::exists) break;
        if (!clear_name(place)) {
            refuse(action, shown_.c_str(), err);
            return false;
        }
    }
    refuse(action, shown_.c_str(), platform_error());
    return false;
}

void Extractor::make_symlink(const Placement& place, const Entry& entry) {
    const DirHandle dir = place.dir->handle();
    const char* name = place.name.c_str();
    // The target text goes in as archived: it is never followed here.
    if (!make_replacing(place, Action::create_symlink,
                        [&] { return platform_symlink_at(entry.link.c_str(), dir, name) == 0; })) {
        return;
    }
    made_here(place, false);
    // A directory once known by this name is not what the name leads to now.
    root_.forget(path_);
    if (!set_owner_at(dir, name, owner_step_, messages_, shown_)) messages_.set_failed();
    set_attributes_at(dir, name, owner_step_, messages_, shown_);
    if (!settings_.keep_file_times &&
        platform_set_times_at(dir, name, entry.stat.mtime, entry.stat.mtime_nsec) != 0) {
        messages_.report_last_error(Action::set_times, shown_.c_str());
    }
}

void Extractor::make_hard_link(const Placement& place, const Entry& entry) {
    // The target is an entry extracted before: the same name rules hold for it.
    std::string target;
    std::string target_path;
    if (!path_of(entry.link, &target, &target_path)) {
        refuse_name(Action::create_link, shown_.c_str(), target.c_str());
        return;
    }
    if (target_path.empty()) {
        refuse(Action::create_link, shown_.c_str(), platform_error_not_permitted());
        return;
    }
    Placement from;
    PlaceFailure failure;
    if (!root_.place(target_path, false, &from, &failure)) {
        if (failure.outside) {
            refuse_outside(Action::create_link, shown_.c_str());
        } else {
            refuse(Action::create_link, shown_.c_str(), failure.err);
        }
        return;
    }
    before_link_to(from);
    if (make_replacing(place, Action::create_link, [&] {
            if (platform_link_at(from.dir->handle(), from.name.c_str(), place.dir->handle(),
                                 place.name.c_str()) == 0) {
                return true;
            }
            // A link to itself: the file is there.
            return target_path == path_ &&
                   platform_error_kind(platform_error()) == ErrorKind::exists;
        })) {
        made_here(place, false);
        root_.forget(path_);
    }
}

void Extractor::make_fifo(const Placement& place, const Entry& entry) {
    const DirHandle dir = place.dir->handle();
    const char* name = place.name.c_str();
    if (!make_replacing(place, Action::make_node, [&] {
            return platform_mkfifo_at(dir, name, entry.stat.mode & PERMISSIONS) == 0;
        })) {
        return;
    }
    made_here(place, false);
    if (!set_owner_at(dir, name, owner_step_, messages_, shown_)) messages_.set_failed();
    set_attributes_at(dir, name, owner_step_, messages_, shown_);
    // mkfifo took the umask off; p (root's default) wants the archived bits.
    if (settings_.exact_permissions && platform_set_mode_at(dir, name, mode_of(entry)) != 0) {
        messages_.report_last_error(Action::set_mode, shown_.c_str());
    }
    if (!settings_.keep_file_times &&
        platform_set_times_at(dir, name, entry.stat.mtime, entry.stat.mtime_nsec) != 0) {
        messages_.report_last_error(Action::set_times, shown_.c_str());
    }
}

void Extractor::plan_attributes(const Entry& entry, Kind kind) {
    // Linux keeps no ACLs on symbolic links, and user.* attributes on regular files and
    // directories only.
    const bool symlink = kind == Kind::symlink;
    const bool user_kept = kind == Kind::regular || kind == Kind::directory;
    if (settings_.xattrs.enabled) {
        for (const auto& attribute : entry.xattrs) {
            if (!user_kept && attribute.first.compare(0, 5, "user.") == 0) continue;
            if (xattr_selected(settings_.xattrs, attribute.first, true, settings_.privileged)) {
                owner_step_.xattrs.push_back(attribute);
            }
        }
    }
    if (settings_.xattrs.selinux && !entry.selinux.empty()) {
        if (platform_has_selinux()) {
            owner_step_.xattrs.emplace_back("security.selinux", entry.selinux);
        } else if (!selinux_said_) {
            // Nothing here would keep a label: said once, and nothing else is lost.
            selinux_said_ = true;
            messages_.say(Msg::selinux_not_here);
        }
    }
    if (settings_.acl != nullptr && !symlink) {
        owner_step_.acl = settings_.acl;
        owner_step_.acl_access = acl_text_for_here(entry.acl_access, settings_.numeric_owner);
        if (kind == Kind::directory) {
            owner_step_.acl_default = acl_text_for_here(entry.acl_default, settings_.numeric_owner);
        }
    }
}

bool Extractor::create_file(const Placement& place, const Entry& entry) {
    plan_file(place, entry, &plan_);
    if (!maker_.create(plan_, [&] { return clear_name(place); })) {
        messages_.set_failed();
        return false;
    }
    if (maker_.created()) made_here(place, false);
    return true;
}

Extractor::Kind Extractor::kind_of(const Entry& entry) {
    const uint32_t type = file_type(entry.stat.mode);
    if (entry.typeflag == TYPE_FLAG_HARD_LINK) return Kind::hard_link;
    if (type == TYPE_SYMLINK) return Kind::symlink;
    if (type == TYPE_DIRECTORY) return Kind::directory;
    if (type == TYPE_FIFO) return Kind::fifo;
    if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE) return Kind::device;
    return Kind::regular;
}

bool Extractor::begin(const Entry& entry) {
    const bool allowed = path_of(entry.path, &shown_, &path_);
    const char* shown = shown_.c_str();
    if (!allowed) {
        refuse_name(Action::extract, shown, shown);
        return false;
    }

    const Kind kind = kind_of(entry);
    if (kind == Kind::device) {
        refuse(Action::make_node, shown, platform_error_not_supported());
        return false;
    }
    if (kind == Kind::regular && entry.layout == DataLayout::unsupported) {
        // Its data is not the file: never written as if it were.
        refuse(Action::extract, shown, platform_error_not_supported());
        return false;
    }
    if (path_.empty()) {
        // The extraction directory itself is never changed, but for the names an
        // incremental dump says it no longer holds.
        if (kind != Kind::directory) refuse(Action::extract, shown, platform_error_exists());
        if (kind == Kind::directory && settings_.incremental) {
            Placement itself;
            itself.dir = root_.root();
            return begin_dumpdir(itself, entry);
        }
        return false;
    }

    Placement place;
    PlaceFailure failure;
    if (!root_.place(path_, true, &place, &failure)) {
        if (failure.outside) {
            refuse_outside(Action::extract, shown);
        } else {
            refuse(Action::create_directory, failure.path.c_str(), failure.err);
        }
        return false;
    }
    before_name(place);
    if (!may_make(place, entry, kind)) return false;
    if (settings_.unlink_first && kind != Kind::directory) unlink_first(place);
    owner_step_ = owner_ids_.step_for(entry, settings_.restore_owners, settings_.special_bits);
    if (kind != Kind::hard_link) plan_attributes(entry, kind);

    switch (kind) {
        case Kind::directory:
            make_directory(place, entry);
            return settings_.incremental && begin_dumpdir(place, entry);
        case Kind::symlink:
            make_symlink(place, entry);
            return false;
        case Kind::hard_link:
            make_hard_link(place, entry);
            return false;
        case Kind::fifo:
            make_fifo(place, entry);
            return false;
        default:
            return make_file(place, entry);
    }
}

void Extractor::data(const char* bytes, std::size_t count) {
    if (dumpdir_active_) {
        dumpdir_.append(bytes, count);  // no more than the entry's size, which is bounded
        return;
    }
    if (!maker_.write(bytes, count)) messages_.end_run();
}

void Extractor::end(const Entry&) {
    if (dumpdir_active_) {
        dumpdir_active_ = false;
        apply_dumpdir(dumpdir_place_, dumpdir_);
        dumpdir_place_ = Placement{};
        dumpdir_.clear();
        return;
    }
    if (!maker_.finish()) messages_.end_run();
    if (maker_.left_out()) messages_.set_failed();
}

void Extractor::finish() {
    fixups_.apply(root_, messages_);
}
