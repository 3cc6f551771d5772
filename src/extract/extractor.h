// Turning entries into files, directories, links and FIFOs beneath the extraction directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "common/xattr_selection.h"
#include "extract/directory_fixups.h"
#include "extract/extract_root.h"
#include "extract/file_maker.h"
#include "extract/file_plan.h"
#include "extract/overwrite_policy.h"
#include "extract/owner_restore.h"
#include "platform/platform.h"
#include "read/entry_sink.h"

/// How extraction treats what it makes: the letters U, k, m and p.
struct ExtractSettings {
    bool unlink_first = false;       // delete each name before making the entry
    bool keep_old_files = false;     // never replace anything that exists: report it
    bool keep_file_times = false;    // set no modification times
    bool exact_permissions = false;  // permission bits as archived, the umask not applied
    // Owners (root's default, --same-owner) and the set-id and sticky bits (root's default
    // or p), each only once the owner was restored.
    bool restore_owners = false;
    bool numeric_owner = false;  // the archived ids, never the names
    bool special_bits = false;
    XattrSettings xattrs = {};        // --xattrs, --acls, --selinux: what is restored
    bool privileged = false;          // root: every namespace of attributes by default
    const AclLibrary* acl = nullptr;  // --acls, loaded (nullptr: ACLs are not restored)
    OverwritePolicy overwrite{};      // what happens to what is there (k sets keep_old too)
    bool absolute_names = false;      // -P: names are made where they lead, from the root of
                                      // the file system; the working directory is not a bound
    // Incremental dumps (-g, -G): each directory's dumpdir is carried out: the directories
    // it renames are renamed, what it does not list is removed (said with `verbose`).
    bool incremental = false;
    bool verbose = false;
};

/// The sink of extract mode. For each entry: the name rules (leading '/' off, ".." and
/// names the platform reads as something else refused), then the placement (the parent
/// opened beneath the root, see ExtractRoot), then the object made in that directory by its
/// last name, which is never followed: whatever non-directory stands there is replaced.
/// Making the object needs only the placement and the entry, so it could run elsewhere.
/// Files get their data, mode and time at once; directories' modes and times wait for
/// finish(). Everything not made is reported and makes the status 1; a file that cannot
/// take its data ends the run.
class Extractor : public EntrySink {
   public:
    /// Opens the working directory as the root (ends the run when it cannot) and reads the
    /// umask.
    Extractor(const ExtractSettings& settings, Messages& messages);
    ~Extractor() override;
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    /// Makes the entry; wants the data of a file it created.
    bool begin(const Entry& entry) override;
    FileHandle data_file() override {
        return plan_.sparse || dumpdir_active_ ? NO_FILE : maker_.file();
    }
    void data(const char* bytes, std::size_t count) override;
    /// Sets the file's size (sparse), mode and times and closes it.
    void end(const Entry& entry) override;
    /// Sets the directories' modes and times.
    void finish() override;

   protected:
    enum class Kind { directory, regular, symlink, hard_link, fifo, device };
    /// What the entry is made as.
    static Kind kind_of(const Entry& entry);

    // What a parallel extraction (parallel_extractor.h) changes: it is told before this
    // extraction touches a name, and makes regular files its own way.

    /// Called before anything is looked at or changed at the place's name.
    virtual void before_name(const Placement&) {}
    /// Called before a hard link is made to what stands at the place's name.
    virtual void before_link_to(const Placement&) {}
    /// Called before what stands at the place's name (met there, not made by this entry) is
    /// removed so that something else can take the name.
    virtual void before_removal(const Placement&) {}
    /// Called when this extraction has made a new object at the place's name (`directory`:
    /// a directory), for the current entry.
    virtual void made_here(const Placement&, bool /*directory*/) {}
    /// Called when the entry's directory stands at the place: made now (`made`), or met.
    virtual void directory_in_place(const Placement&, bool /*made*/) {}
    /// Makes the entry's regular file at the place (k and U done). Returns true when it
    /// wants the data. The default creates it here; data() and end() write it.
    virtual bool make_file(const Placement& place, const Entry& entry) {
        return create_file(place, entry);
    }

    /// Whether the entry is made as a regular file (what is not a link, a directory, a
    /// FIFO or a device is).
    static bool is_regular_file(const Entry& entry) { return kind_of(entry) == Kind::regular; }

    const ExtractSettings& settings() const { return settings_; }
    Messages& messages() { return messages_; }
    ExtractRoot& root() { return root_; }
    /// The current entry's name made relative, as reports show it, and normalized.
    const std::string& shown() const { return shown_; }
    const std::string& path() const { return path_; }
    /// The permission bits an entry gets: the archive's, less the umask unless exact.
    uint32_t mode_of(const Entry& entry) const;
    /// Fills `plan` with how the entry's regular file is made at the place: the one place
    /// where that is decided.
    void plan_file(const Placement& place, const Entry& entry, FilePlan* plan) const;

   private:
    void refuse(Action action, const char* path, int err);
    void refuse_name(Action action, const char* path, const char* relative);
    void refuse_outside(Action action, const char* path);
    bool clear_name(const Placement& place);
    void unlink_first(const Placement& place);
    void make_directory(const Placement& place, const Entry& entry);
    /// Makes the entry's object with `make` (true when made); where the name is taken, clears
    /// it and tries once more. Reports `action` refused when it cannot; returns whether made.
    template <typename Make>
    bool make_replacing(const Placement& place, Action action, Make make);
    void make_symlink(const Placement& place, const Entry& entry);
    void make_hard_link(const Placement& place, const Entry& entry);
    /// The path that `name` (an entry's name or a hard link's target) is made at, with the
    /// text reports show; false when its name is refused.
    bool path_of(const std::string& name, std::string* shown, std::string* path) const;
    void make_fifo(const Placement& place, const Entry& entry);
    bool create_file(const Placement& place, const Entry& entry);

    /// Whether something is at the place's name (k refuses to replace it).
    bool name_taken(const Placement& place) const;

    /// Decides what happens to what stands at the place for the entry; false when the
    /// entry is not made (reported or said as the policy wants).
    bool may_make(const Placement& place, const Entry& entry, Kind kind);
    // Adds to the owner step the attributes, label and ACLs of `entry` that the run restores.
    void plan_attributes(const Entry& entry, Kind kind);

    // Incremental dumps (extractor_dumpdir.cpp). The directory of the entry is at the
    // place (an empty name: the place's directory itself, the root).
    /// Carries out the entry's GNU.dumpdir record now, or takes a 'D' entry's data (true).
    bool begin_dumpdir(const Placement& place, const Entry& entry);
    /// Renames what the dumpdir `data` renames, then removes from the directory what it
    /// does not list or lists as another kind, beneath it only, following no link.
    void apply_dumpdir(const Placement& place, const std::string& data);
    void rename_listed(const std::string& from, const std::string& to);
    void remove_unlisted(const DirRef& dir, const std::string& name, bool directory);

    ExtractSettings settings_;
    Messages& messages_;
    uint32_t umask_;
    ExtractRoot root_;
    std::string cwd_;  // -P: the working directory, from the file system's root
    DirectoryFixups fixups_;
    OwnerIds owner_ids_;
    OwnerStep owner_step_;       // of the current entry, decided as it began
    bool selinux_said_ = false;  // that labels are not restored here, said once
    std::string shown_;          // the entry's name made relative, as reports show it
    std::string path_;           // the same, normalized: what is made
    FilePlan plan_;              // the current entry's file, while its data flows
    FileMaker maker_;            // carries plan_ out
    // A 'D' entry's dumpdir while its data flows, and where its directory is.
    bool dumpdir_active_ = false;
    std::string dumpdir_;
    Placement dumpdir_place_;
};
