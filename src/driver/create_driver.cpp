#include "driver/create_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/filter_program.h"
#include "common/name_pattern.h"
#include "common/size_text.h"
#include "driver/acl_loading.h"
#include "driver/index_file.h"
#include "driver/snapshot_io.h"
#include "driver/thread_budget.h"
#include "format/header_encode.h"
#include "format/tar_header.h"
#include "listing/progress_display.h"
#include "platform/platform.h"
#include "volume/volume_writer.h"
#include "write/entry_queue.h"
#include "write/incremental_dump.h"
#include "write/name_list.h"
#include "write/operand_name.h"
#include "write/owner_names.h"
#include "write/tree_walker.h"
#include "write/vcs_ignores.h"

namespace {

constexpr char ZERO_RECORD[RECORD_SIZE] = {};

// What the files read ahead hold at most: reads in flight, and their bytes. A quarter MiB
// keeps four readers busy on a cold disk (a tree in 0.45 s instead of 0.78 s; 2 MiB gave
// 0.37 s) and keeps the run's peak memory where it was without them.
constexpr std::size_t READ_AHEAD_FILES = 256;
constexpr std::size_t READ_AHEAD_BYTES = 4096 * 1024;

// Archives operands, one at a time, and everything a walk below them finds.
class Archiver : public WalkVisitor, public NameExclusion {
   public:
    Archiver(CreateContext& context, const RunOptions& options, ObjectFilter* filter,
             IncrementalDump* incremental)
        : context_(context),
          queue_(context),
          excludes_(options.excludes),
          filter_(filter),
          incremental_(incremental),
          backup_(options.backup) {
        walk_.follow_links = options.dereference;
        walk_.sort_by_name = options.sort_by_name;
        walk_.one_file_system = options.backup.one_file_system;
        walk_.failures_are_warnings = options.backup.ignore_failed_read;
    }

    /// Archives the operand `text`, relative to the working directory.
    void operand(const std::string& text);

    /// The working directory changed: names are cut by the new one.
    void changed_directory() { cwd_known_ = false; }

    /// Writes the entries of everything found so far.
    void write_all() { queue_.write_all(); }

    bool excluded(const char* name) override {
        return (!excludes_.empty() && matches_exclude(name, excludes_)) ||
               (backup_.vcs_ignores && ignores_.excluded(name));
    }
    void visit(const ObjectRef& object, const EntryStat& stat, WalkKind kind) override {
        // The ignore files of a directory read by its rule cover the names below it.
        if (kind == WalkKind::directory && !found_ignores_.empty()) {
            ignores_.enter(object.name, std::move(found_ignores_));
            found_ignores_.clear();
        }
        add(object, stat, kind);
    }
    void before_report() override { queue_.write_all(); }
    DirectoryRule directory_rule(const SourceDir* dir, const char* leaf, const char* path) override;
    void other_file_system(const char* path) override;

   private:
    const std::string& cwd_name();
    bool older_than_asked(const EntryStat& stat, WalkKind kind) const;
    bool has_tag(const SourceDir* dir, const char* leaf, const ExcludeTag& tag) const;
    std::vector<IgnoreRule> read_ignore_files(const SourceDir* dir, const char* leaf) const;
    void add(const ObjectRef& object, const EntryStat& stat, WalkKind kind) {
        if (incremental_ != nullptr && kind == WalkKind::directory) {
            // Every directory goes in, with its names, so that restoring it can remove what
            // it no longer holds.
            const std::string dumpdir = incremental_->directory(
                object.dir, object.leaf, object.name, stat, walk_.follow_links, *this);
            queue_.add(object, stat, kind, &dumpdir);
            return;
        }
        if (incremental_ != nullptr && kind != WalkKind::no_stat &&
            !incremental_->wanted(object.name, stat)) {
            return;
        }
        if (older_than_asked(stat, kind)) return;
        if (filter_ == nullptr || kind == WalkKind::no_stat || filter_->wanted(object.name, stat)) {
            queue_.add(object, stat, kind);
        }
    }

    CreateContext& context_;
    EntryQueue queue_;
    const std::vector<NamePattern>& excludes_;
    ObjectFilter* filter_;          // nullptr: every object found is archived
    IncrementalDump* incremental_;  // nullptr: no incremental dump
    const BackupSelection& backup_;
    WalkOptions walk_;
    bool cwd_known_ = false;
    std::string cwd_;  // the working directory in the form of archived names; "" unknown
    // --exclude-vcs-ignores: the rules of the directories walked into, and those of the
    // directory whose rule was asked last, until it is visited.
    IgnoreScopes ignores_;
    std::vector<IgnoreRule> found_ignores_;
};

// --exclude-vcs-ignores: the rules of the ignore files in the directory `leaf` of `dir`.
std::vector<IgnoreRule> Archiver::read_ignore_files(const SourceDir* dir, const char* leaf) const {
    std::vector<IgnoreRule> rules;
    for (const IgnoreFileName& file : IGNORE_FILES) {
        const std::string inside = std::string(leaf) + "/" + file.name;
        const int fd = platform_open_regular_in(dir, inside.c_str(), false);
        if (fd < 0) continue;
        // An ignore file is a few lines: more than a mebibyte of it is not read.
        constexpr std::size_t MOST = 1 << 20;
        std::string text;
        char buffer[4096];
        long n = 0;
        while (text.size() < MOST && (n = platform_read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        // Only read from: closing cannot lose anything.
        (void)platform_close(fd);
        for (IgnoreRule& rule : parse_ignore_file(file.kind, text))
            rules.push_back(std::move(rule));
    }
    return rules;
}

// -N: a file (never a directory) whose times are both before the date is left out.
bool Archiver::older_than_asked(const EntryStat& stat, WalkKind kind) const {
    if (!backup_.has_newer || kind == WalkKind::directory || kind == WalkKind::no_stat) {
        return false;
    }
    if (stat.mtime >= backup_.newer) return false;
    return backup_.newer_mtime_only || stat.ctime < backup_.newer;
}

// Whether the directory `leaf` of `dir` holds the tag file (with its signature, when the
// tag needs one).
bool Archiver::has_tag(const SourceDir* dir, const char* leaf, const ExcludeTag& tag) const {
    const std::string inside = std::string(leaf) + "/" + tag.name;
    if (!tag.needs_signature) {
        EntryStat stat;
        return platform_stat_in(dir, inside.c_str(), false, &stat) == 0;
    }
    const int fd = platform_open_regular_in(dir, inside.c_str(), false);
    if (fd < 0) return false;
    constexpr std::size_t LENGTH = sizeof CACHEDIR_SIGNATURE - 1;
    char head[LENGTH];
    std::size_t got = 0;
    while (got < LENGTH) {
        const long n = platform_read(fd, head + got, LENGTH - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Only read from: closing cannot lose anything.
    (void)platform_close(fd);
    return got == LENGTH && std::memcmp(head, CACHEDIR_SIGNATURE, LENGTH) == 0;
}

DirectoryRule Archiver::directory_rule(const SourceDir* dir, const char* leaf, const char* path) {
    if (backup_.vcs_ignores) found_ignores_ = read_ignore_files(dir, leaf);
    for (const ExcludeTag& tag : backup_.tags) {
        if (!has_tag(dir, leaf, tag)) continue;
        DirectoryRule rule;
        rule.contents = tag.scope == TagScope::all     ? DirectoryContents::left_out
                        : tag.scope == TagScope::under ? DirectoryContents::none
                                                       : DirectoryContents::keep;
        rule.keep = tag.name.c_str();
        // A directory left out is not visited: its ignore files cover nothing.
        if (rule.contents == DirectoryContents::left_out) found_ignores_.clear();
        if ((context_.quiet & WARN_CACHEDIR) == 0) {
            queue_.write_all();
            context_.messages.say(
                Msg::cache_tag_contents, path, tag.name,
                tag.scope == TagScope::all ? "directory not dumped" : "contents not dumped");
        }
        return rule;
    }
    return DirectoryRule{};
}

void Archiver::other_file_system(const char* path) {
    if ((context_.quiet & WARN_XDEV) != 0) return;
    queue_.write_all();
    context_.messages.say(Msg::other_file_system, path);
}

// The working directory's text, in the form operand_name() gives names.
const std::string& Archiver::cwd_name() {
    if (!cwd_known_) {
        char cwd[PLATFORM_PATH_MAX + 1];
        cwd_ = platform_getcwd(cwd, sizeof cwd) == 0 ? operand_name(cwd).name : std::string();
        cwd_known_ = true;
    }
    return cwd_;
}

void Archiver::operand(const std::string& text) {
    Messages& messages = context_.messages;
    const OperandName parsed = operand_name(text, PLATFORM_PATH_STYLE, context_.absolute_names);
    if (parsed.inner_parent) {
        queue_.write_all();
        // Its name could only be archived as one that extraction must refuse.
        messages.say(Msg::parent_inside_name, text.c_str());
        messages.set_failed();
        return;
    }
    if (parsed.dropped_parents && !context_.warned_parents) {
        queue_.write_all();
        messages.say(Msg::leading_parents_removed);
        context_.warned_parents = true;
    }
    std::string name = parsed.name;
    if (!name.empty() && excluded(name.c_str())) return;
    EntryStat stat;
    if (platform_stat_in(nullptr, text.c_str(), walk_.follow_links, &stat) != 0) {
        const int err = platform_error();
        queue_.write_all();
        const bool warning = backup_.ignore_failed_read;
        if (!warning || (context_.quiet & WARN_FAILED_READ) == 0) {
            messages.report(Action::stat, text.c_str(), err);
        }
        if (!warning) messages.set_failed();
        return;
    }
    const WalkKind kind = walk_kind(stat);
    ignores_.clear();
    if (kind == WalkKind::directory) {
        const DirectoryRule rule = backup_.tags.empty() && !backup_.vcs_ignores
                                       ? DirectoryRule{}
                                       : directory_rule(nullptr, text.c_str(), text.c_str());
        if (rule.contents == DirectoryContents::left_out) return;
        // The operand's own ignore files cover all below it (its bare contents too).
        ignores_.enter(name.size() > parsed.root_length ? name : std::string(),
                       std::move(found_ignores_));
        found_ignores_.clear();
        // The working directory ("." and the like) and a root have no entry of their own:
        // its contents keep their bare names, or their names from the root.
        if (name.size() > parsed.root_length) {
            add(ObjectRef{nullptr, text.c_str(), text.c_str(), name.c_str()}, stat, kind);
        } else if (incremental_ != nullptr && name.empty()) {
            // An incremental dump lists the working directory's names too, as "./".
            add(ObjectRef{nullptr, text.c_str(), text.c_str(), "."}, stat, kind);
        }
        // --no-recursion: a directory operand is archived alone.
        if (!backup_.recursion || rule.contents == DirectoryContents::none) return;
        walk_tree(text.c_str(), name.c_str(), stat, *this, walk_, messages,
                  rule.contents == DirectoryContents::keep ? rule.keep : nullptr);
        return;
    }
    if (parsed.absolute && !context_.absolute_names) {
        // A file below the working directory is archived under its name from there.
        const std::string& cwd = cwd_name();
        const char* rest = archived_name(name.c_str(), cwd.c_str(), static_cast<int>(cwd.size()));
        if (rest != name.c_str()) {
            name = std::string(rest);
            if (excluded(name.c_str())) return;
        }
    }
    add(ObjectRef{nullptr, text.c_str(), text.c_str(), name.c_str()}, stat, kind);
}

// The -T lists, opened before the archive is created so that a list that cannot be read
// leaves nothing behind; each is read at its place among the operands.
}  // namespace

std::vector<std::unique_ptr<NameList>> open_lists(const RunOptions& options, Messages& messages) {
    std::vector<std::unique_ptr<NameList>> lists;
    const char separator = options.null_separated ? '\0' : '\n';
    for (const CreateOperand& operand : options.operands) {
        if (!operand.files_from) continue;
        int fd = 0;
        if (operand.text != "-") {
            fd = platform_open_read(operand.text.c_str());
            if (fd < 0) {
                messages.report_last_error(Action::read_names, operand.text.c_str());
                messages.end_run();
            }
        }
        lists.push_back(std::make_unique<NameList>(fd, separator));
    }
    return lists;
}

namespace {

void archive_list(Archiver& archiver, NameList& list, const std::string& list_name,
                  Messages& messages) {
    std::string name;
    for (;;) {
        const int got = list.next(&name);
        if (got == 0) return;
        if (got < 0) {
            const int err = platform_error();
            archiver.write_all();
            messages.report(Action::read_names, list_name.c_str(), err);
            messages.set_failed();
            return;
        }
        archiver.operand(name);
    }
}

}  // namespace

int create_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    const uint64_t start_ms = platform_monotonic_ms();
    bool has_names = false;
    for (const CreateOperand& operand : options.operands)
        has_names = has_names || !operand.change_dir;
    // An archive of nothing is no archive anybody asked for: nothing is created.
    if (!has_names) messages.fatal(Msg::nothing_to_archive);
    std::vector<std::unique_ptr<NameList>> lists = open_lists(options, messages);
    // 'a' takes the format from the name's suffix; otherwise what a letter asked for.
    Compression format = options.compression;
    if (options.auto_compress && compression_for_name(options.archive_name) != Compression::none) {
        format = compression_for_name(options.archive_name);
    }
    // A suffix that says a compression this program cannot write is refused below, never
    // written plain.
    if (format == Compression::compress) {
        messages.fatal(Msg::format_read_only, compression_name(format));
    }
    if (format != Compression::none && !encoder_available(format)) {
        messages.fatal(Msg::format_not_built, compression_name(format));
    }
    if (format != Compression::none && !encoder_library_loads(format, messages)) messages.end_run();
    if (options.multi_volume && format != Compression::none) {
        messages.fatal(Msg::multi_volume_compressed);
    }
    // --seekable: a plain archive is seekable as it is; a compressed one needs frames.
    if (options.seekable && !options.compress_program.empty()) {
        messages.fatal(Msg::seekable_program);
    }
    if (options.seekable && format != Compression::none && !encoder_seekable(format)) {
        messages.fatal(Msg::seekable_not_for_format, compression_name(format));
    }
    if (options.multi_volume && options.archive_name == "-")
        messages.fatal(Msg::multi_volume_stream);

    // -g: the dump compares with the one its snapshot file describes (none: level 0), and
    // leaves the snapshot of this one for the next. -G: level 0 always, no snapshot.
    std::optional<IncrementalDump> incremental;
    int snapshot_fd = -1;
    if (options.incremental) {
        std::optional<Snapshot> before;
        if (options.has_snapshot) snapshot_fd = open_snapshot_file(options.snapshot, messages);
        if (options.has_snapshot && !options.incremental_level_0) {
            before = read_snapshot_file(snapshot_fd, options.snapshot, messages);
        }
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
        incremental.emplace(std::move(before), static_cast<int64_t>(seconds.count()),
                            static_cast<uint32_t>(nanoseconds.count()));
    }
    const ThreadBudget budget = thread_budget(options);
    const bool to_stdout = options.archive_name == "-";
    int fd = 1;
    if (!to_stdout) {
        fd = platform_create_archive(options.archive_name.c_str());
        if (fd < 0) {
            messages.report_last_error(Action::create_archive, options.archive_name.c_str());
            messages.end_run();
        }
    }
    // -I PROG: the archive goes through the program, which writes the file.
    std::unique_ptr<FilterProgram> program;
    int output_fd = fd;
    if (!options.compress_program.empty()) {
        int ends[2] = {-1, -1};
        if (platform_pipe(ends) != 0) {
            messages.fatal(Msg::program_not_started, options.compress_program,
                           platform_error_text(platform_error()));
        }
        program =
            std::make_unique<FilterProgram>(options.compress_program, false, ends[0], fd, messages,
                                            to_stdout ? std::string() : options.archive_name);
        (void)platform_close(ends[0]);  // the program's end: only it reads there
        output_fd = ends[1];
    }
    ArchiveOutput output(output_fd, to_stdout ? "-" : options.archive_name, messages);
    output.set_program(program.get());
    std::unique_ptr<VolumeWriter> volumes;
    if (options.multi_volume) {
        std::vector<std::string> names{options.archive_name};
        names.insert(names.end(), options.volumes.begin(), options.volumes.end());
        const uint64_t size = options.tape_length > 0 ? options.tape_length : UINT64_MAX;
        volumes = std::make_unique<VolumeWriter>(std::move(names), size, fd, messages);
        if (!options.volume_script.empty()) volumes->set_script(volume_script_of(options));
        if (!options.volno_file.empty()) volumes->set_volno_file(options.volno_file);
        output.split_volumes(volumes.get());
    }
    if (format != Compression::none) {
        (void)output.compress(EncoderSettings{format, options.level, budget.encoder_threads(),
                                              options.memory_limit, options.seekable,
                                              options.seekable_frame});
    }
    if (options.has_label) {
        // The volume label comes first, stamped with the time of the run.
        TarHeader label{};
        fill_volume_label(&label, options.label.c_str(), static_cast<int64_t>(std::time(nullptr)));
        output.put(&label, sizeof label);
    }
    RemovalList removals;
    (void)archive_operands(options, messages, output, 0, nullptr, std::move(lists), listing_write,
                           options.backup.remove_files ? &removals : nullptr,
                           incremental ? &*incremental : nullptr);
    output.close_archive();
    if (options.totals) {
        messages.say(Msg::totals_written,
                     totals_text(output.bytes(), platform_monotonic_ms() - start_ms));
    }
    if (program) {
        (void)program->finish();
        if (fd != 1 && platform_close(fd) != 0) {
            messages.report_last_error(Action::create_archive, options.archive_name.c_str());
            messages.set_failed();
        }
    }
    if (snapshot_fd >= 0) {
        write_snapshot_file(snapshot_fd, options.snapshot, incremental->snapshot_text(), messages);
    }
    // Only now, with the archive whole on its disk, may what it holds go.
    if (options.backup.remove_files) {
        removals.remove_all(messages, (options.backup.quiet & WARN_FILE_REMOVED) != 0);
    }
    return messages.status();
}

int archive_operands(const RunOptions& options, Messages& messages, ArchiveOutput& output,
                     uint64_t start, ObjectFilter* filter,
                     std::vector<std::unique_ptr<NameList>> lists, StreamWriteFn listing_write,
                     RemovalList* removals, IncrementalDump* incremental) {
    const int fd = output.descriptor();
    // The listing goes to standard error when the archive goes to standard output.
    const IndexFile index(options.index_file, messages);
    const int listing_fd = index.descriptor_or(fd == 1 ? 2 : 1);
    Lister lister(options.verbosity, listing_fd, listing_write, listing_style(options));
    ProgressDisplay progress(messages,
                             progress_wanted(options.progress, lister.active() ? listing_fd : -1));
    // --checkpoint: its actions every N records, and --totals=SIGNAL, between the
    // output and the display.
    ProgressMeter* meter = &progress;
    std::optional<Checkpoints> checkpoints;
    if (options.checkpoint > 0) {
        checkpoints.emplace(*meter, messages, lister, static_cast<uint64_t>(options.checkpoint),
                            static_cast<uint64_t>(options.blocking_factor) * BLOCK_SIZE,
                            options.checkpoint_actions, true);
        meter = &*checkpoints;
    }
    std::optional<SignalTotals> signal_totals;
    if (options.totals_on_signal) {
        signal_totals.emplace(*meter, messages, true);
        meter = &*signal_totals;
    }
    StopCheck stop_check(*meter, messages);
    meter = &stop_check;
    output.set_progress(meter);
    OwnerNames owners(options.owner, options.group, options.numeric_owner);
    CreateContext context{messages, output, lister, owners, {}};
    context.follow_links = options.dereference;
    context.has_mtime = options.has_mtime;
    context.mtime = options.mtime;
    context.ignore_failed_read = options.backup.ignore_failed_read;
    context.quiet = options.backup.quiet;
    context.detect_holes = options.backup.sparse;
    context.sparse_version = options.backup.sparse_version;
    AclLibrary acl_library;
    context.attributes.settings = &options.xattrs;
    context.attributes.acl = load_acl_library(options.xattrs.acls, acl_library, messages);
    context.removals = removals;
    // Removed files are named from the directory they were found in, whatever -C does after.
    const auto removal_directory = [removals] {
        if (removals == nullptr) return;
        char cwd[PLATFORM_PATH_MAX + 1];
        removals->set_directory(platform_getcwd(cwd, sizeof cwd) == 0 ? cwd : ".");
    };
    removal_directory();
    context.transforms = options.transforms.get();
    context.absolute_names = options.absolute_names;
    context.mode_change = options.mode_change.get();
    context.umask = platform_umask();
    context.clamp_mtime = options.clamp_mtime;
    context.format = options.format;
    if (!options.pax_deletes.empty()) context.pax_deletes = &options.pax_deletes;
    if (!options.pax_records.empty()) context.pax_records = &options.pax_records;
    context.show_stored_names = options.show_transformed_names;
    EntryStat archive;
    if (platform_stat_fd(fd, &archive) == 0 && file_type(archive.mode) == TYPE_REGULAR) {
        context.archive_device = archive.holding_device;
        context.archive_inode = archive.inode;
    }

    std::unique_ptr<FileReadAhead> read_ahead;
    const int readers = thread_budget(options).file_readers();
    if (readers > 0) {
        read_ahead = std::make_unique<FileReadAhead>(readers, READ_AHEAD_FILES, READ_AHEAD_BYTES);
        read_ahead->stop_with(messages.thread_owners());
        context.read_ahead = read_ahead.get();
    }
    // The archive is written while the next files are read; not under checkpoints, whose
    // actions may look at the archive.
    if (thread_budget(options).archive_writer() && options.checkpoint == 0) output.write_behind();

    Archiver archiver(context, options, filter, incremental);
    std::size_t next_list = 0;
    // Each -C changes the directory for the operands after it, from the one before it.
    for (const CreateOperand& operand : options.operands) {
        if (operand.files_from) {
            archive_list(archiver, *lists[next_list++], operand.text, messages);
        } else if (!operand.change_dir) {
            archiver.operand(operand.text);
        } else {
            // The files to remove are named from the directory they were found in.
            if (removals != nullptr) archiver.write_all();
            if (platform_chdir(operand.text.c_str()) != 0) {
                // The entries taken need no directory: they are written only before a message.
                const int err = platform_error();
                archiver.write_all();
                messages.fatal(Msg::chdir_failed, operand.text.c_str(), platform_error_text(err));
            }
            archiver.changed_directory();
            removal_directory();
        }
    }
    archiver.write_all();
    for (const std::unique_ptr<NameList>& list : lists) {
        // Only read from: closing cannot lose anything.
        if (list->descriptor() != 0) (void)platform_close(list->descriptor());
    }

    // Two zero blocks end the archive, and zeros fill the record (-b) they end in.
    output.put(ZERO_RECORD, 2 * BLOCK_SIZE);
    const uint64_t record = static_cast<uint64_t>(options.blocking_factor) * BLOCK_SIZE;
    uint64_t fill = (record - (start + output.bytes()) % record) % record;
    while (fill > 0) {
        const std::size_t piece = fill < RECORD_SIZE ? static_cast<std::size_t>(fill) : RECORD_SIZE;
        output.put(ZERO_RECORD, piece);
        fill -= piece;
    }
    output.flush();
    // The display ends here; what the encoder still writes when the output closes is not shown.
    output.set_progress(nullptr);
    progress.finish();
    return messages.status();
}
