#include "driver/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/shell_words.h"
#include "driver/append_driver.h"
#include "driver/create_driver.h"
#include "driver/date_text.h"
#include "driver/delete_driver.h"
#include "driver/diff_driver.h"
#include "driver/help_text.h"
#include "driver/option_table.h"
#include "driver/read_driver.h"
#include "driver/test_label_driver.h"
#include "driver/verify_driver.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "write/name_list.h"
#include "write/seekable_frames.h"

namespace {

// Letters of the classic first word that need a value: it is the next argument, in the
// order of the letters ("cfb a.tar 20"). 'I' stays the gzip letter there, as it always was.
bool classic_takes_value(const OptionRow& row) {
    return row.value == ValueKind::required && row.letter != 'I';
}

// Whether the letters of `word` are a classic first word: known letters, one an operation.
bool looks_like_letters(const std::string& word) {
    if (word.empty()) return false;
    bool operation = false;
    for (const char c : word) {
        const OptionRow* row = option_by_letter(c);
        if (row == nullptr) return false;
        operation = operation || row->id == OptionId::operation;
    }
    return operation;
}

// Where each operand stands among the names of a run: a name, a -C, or a -T list.
struct Positional {
    enum Kind { name, change_dir, list } kind;
    std::string text;
    MatchRules rules;
};

class Parser {
   public:
    Parser(std::vector<std::string> args, std::size_t own_start, Messages& messages)
        : args_(std::move(args)), own_start_(own_start), messages_(messages) {}

    RunOptions parse();

   private:
    [[noreturn]] void refuse(Msg id, const std::string& text);
    [[noreturn]] void refuse_usage();
    void classic_word(std::size_t* index);
    void short_options(std::size_t* index);
    void long_option(std::size_t* index);
    const OptionRow* find_long(const std::string& name, const std::string& as_given);
    void take(const OptionRow& row, const std::string* value, const std::string& as_given,
              char letter);
    void apply(const OptionRow& row, const std::string& value, const std::string& as_given);
    void choose_compression(Compression format, const std::string& as_given);
    void finish();
    int number(const std::string& value, const std::string& as_given, int low, int high);
    uint64_t size_value(const std::string& value, const std::string& as_given);
    uint64_t tape_length(const std::string& value, const std::string& as_given);
    void exclude_from(const std::string& file);
    void newer(const std::string& value, const std::string& as_given, bool mtime_only);
    OwnerOverride owner(const std::string& value, const std::string& as_given);
    void pax_options(const std::string& value, const std::string& as_given);
    MatchRules rules_for(bool exclude) const;

    std::vector<std::string> args_;
    std::size_t own_start_;  // args_ before it came from TAR_OPTIONS
    Messages& messages_;
    RunOptions options_;

    // What was given, for the checks at the end.
    struct Given {
        const OptionRow* row;
        std::string as_given;
        char letter;  // the letter it was given by, or '\0' for a long name
    };
    std::vector<Given> given_;
    bool has_operation_ = false;
    std::string operation_given_;
    bool has_archive_ = false;
    bool has_compression_ = false;
    std::string compression_given_;
    std::vector<Positional> positionals_;
    bool has_name_ = false;  // a FILE or MEMBER operand was given

    // Matching rules set by options so far: unset ones keep each kind's default.
    int wildcards_ = -1;
    int anchored_ = -1;
    int ignore_case_ = -1;
    int match_slash_ = -1;
};

void Parser::refuse(Msg id, const std::string& text) {
    messages_.say(id, text);
    refuse_usage();
}

void Parser::refuse_usage() {
    messages_.fatal(Msg::usage, program_name());
}

MatchRules Parser::rules_for(bool exclude) const {
    MatchRules rules;
    // --exclude matches at any component by default, member operands from the start.
    rules.anchored = !exclude;
    if (wildcards_ >= 0) rules.wildcards = wildcards_ != 0;
    if (anchored_ >= 0) rules.anchored = anchored_ != 0;
    if (ignore_case_ >= 0) rules.ignore_case = ignore_case_ != 0;
    if (match_slash_ >= 0) rules.match_slash = match_slash_ != 0;
    return rules;
}

// --pax-option=KEY=VALUE,...: delete=PATTERN drops records, KEY=VALUE and KEY:=VALUE add
// them; the names of the headers and reading choices are what this program does already.
void Parser::pax_options(const std::string& text, const std::string& as_given) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        if (item.empty()) continue;
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) refuse(Msg::bad_option_value, as_given);
        std::string key = item.substr(0, equals);
        const std::string val = item.substr(equals + 1);
        if (key.back() == ':') key.pop_back();
        if (key.empty()) refuse(Msg::bad_option_value, as_given);
        if (key == "delete") {
            options_.pax_deletes.push_back(val);
        } else if (key == "exthdr.name" || key == "globexthdr.name" || key == "invalid" ||
                   key == "linkdata") {
            // Header names and reading choices: what this program writes and reads already.
        } else {
            options_.pax_records.emplace_back(key, val);
        }
    }
}

int Parser::number(const std::string& value, const std::string& as_given, int low, int high) {
    long long n = 0;
    if (value.empty()) refuse(Msg::bad_option_value, as_given);
    for (const char c : value) {
        if (c < '0' || c > '9' || n > high) refuse(Msg::bad_option_value, as_given);
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) refuse(Msg::bad_option_value, as_given);
    return static_cast<int>(n);
}

// A count of bytes: digits with an optional K, M, G or T (powers of 1024, "KiB" too), or
// "max" for no limit.
uint64_t Parser::size_value(const std::string& text, const std::string& as_given) {
    if (text == "max") return UINT64_MAX;
    const char* value = text.c_str();
    uint64_t n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n > (UINT64_MAX - 9) / 10) refuse(Msg::bad_option_value, as_given);
        n = n * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (p == value) refuse(Msg::bad_option_value, as_given);
    int shift = 0;
    if (*p != '\0') {
        const char* units = "KMGT";
        const char* unit = std::strchr(units, *p);
        if (unit == nullptr) refuse(Msg::bad_option_value, as_given);
        shift = 10 * static_cast<int>(unit - units + 1);
        ++p;
        if (std::strcmp(p, "iB") == 0 || std::strcmp(p, "B") == 0) p += std::strlen(p);
    }
    if (*p != '\0' || n > (UINT64_MAX >> shift)) refuse(Msg::bad_option_value, as_given);
    return n << shift;
}

// N units of 1024 bytes, or N with a suffix as GNU tar takes them: b (512 bytes), k, M, G,
// T (powers of 1024). A volume holds at least two blocks.
uint64_t Parser::tape_length(const std::string& text, const std::string& as_given) {
    uint64_t n = 0;
    const char* p = text.c_str();
    if (*p < '0' || *p > '9') refuse(Msg::bad_option_value, as_given);
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n > (uint64_t{1} << 40)) refuse(Msg::bad_option_value, as_given);
        n = n * 10 + static_cast<uint64_t>(*p - '0');
    }
    uint64_t unit = 1024;
    if (*p != '\0') {
        const char* units = "bkMGT";
        const char* found = std::strchr(units, *p);
        if (found == nullptr || p[1] != '\0') refuse(Msg::bad_option_value, as_given);
        unit = *p == 'b' ? 512 : uint64_t{1} << (10 * (found - units));
    }
    const uint64_t bytes = n * unit / BLOCK_SIZE * BLOCK_SIZE;
    if (bytes < 2 * BLOCK_SIZE) refuse(Msg::bad_option_value, as_given);
    return bytes;
}

// -X: the patterns of `file`, one a line, are --exclude patterns (empty lines are none),
// with the matching rules where -X stands.
void Parser::exclude_from(const std::string& file) {
    const bool from_stdin = file == "-";
    const int fd = from_stdin ? 0 : platform_open_read(file.c_str());
    if (fd < 0) {
        messages_.report_last_error(Action::read_names, file.c_str());
        messages_.end_run();
    }
    NameList list(fd, '\n');
    std::string pattern;
    for (;;) {
        const int got = list.next(&pattern);
        if (got == 0) break;
        if (got < 0) {
            messages_.report_last_error(Action::read_names, file.c_str());
            messages_.end_run();
        }
        if (!pattern.empty()) options_.excludes.push_back({pattern, rules_for(true)});
    }
    // Only read from: closing cannot lose anything.
    if (!from_stdin) (void)platform_close(fd);
}

// -N DATE: a date, or (beginning with '/' or '.', or no date at all) a file whose
// modification time is taken.
void Parser::newer(const std::string& value, const std::string& as_given, bool mtime_only) {
    int64_t when = 0;
    const bool names_file = value[0] == '/' || value[0] == '.';
    if (names_file || !parse_date(value.c_str(), &when)) {
        EntryStat stat;
        if (platform_stat(value.c_str(), &stat) != 0) refuse(Msg::bad_option_value, as_given);
        when = stat.mtime;
    }
    options_.backup.has_newer = true;
    options_.backup.newer = when;
    options_.backup.newer_mtime_only = mtime_only;
}

// NAME, ID or NAME:ID.
OwnerOverride Parser::owner(const std::string& text, const std::string& as_given) {
    OwnerOverride out;
    out.set = true;
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    bool numeric = !name.empty();
    for (const char c : name)
        numeric = numeric && c >= '0' && c <= '9';
    std::string id;
    bool has_id = colon != std::string::npos;
    if (has_id) id = text.substr(colon + 1);
    if (!has_id && numeric) {
        id = text;
        has_id = true;
    } else {
        if (name.empty()) refuse(Msg::bad_option_value, as_given);
        out.name = name;
    }
    if (has_id) {
        uint64_t n = 0;
        if (id.empty()) refuse(Msg::bad_option_value, as_given);
        for (const char c : id) {
            if (c < '0' || c > '9') refuse(Msg::bad_option_value, as_given);
            n = n * 10 + static_cast<uint64_t>(c - '0');
            if (n > 0xFFFFFFFFu) refuse(Msg::bad_option_value, as_given);
        }
        out.has_id = true;
        out.id = static_cast<uint32_t>(n);
    }
    return out;
}

// Two different compressions are refused, naming both; the same one twice is one.
void Parser::choose_compression(Compression format, const std::string& as_given) {
    if (has_compression_ &&
        (format != options_.compression || !options_.compress_program.empty())) {
        messages_.say(Msg::two_compressions, compression_given_, as_given);
        refuse_usage();
    }
    has_compression_ = true;
    compression_given_ = as_given;
    options_.compression = format;
}

void Parser::apply(const OptionRow& row, const std::string& value, const std::string& as_given) {
    switch (row.id) {
        case OptionId::operation:
            if (has_operation_ && row.operation != options_.mode) {
                messages_.say(Msg::two_operations, operation_given_, as_given);
                refuse_usage();
            }
            has_operation_ = true;
            operation_given_ = as_given;
            options_.mode = row.operation;
            return;
        case OptionId::help:
        case OptionId::usage:
        case OptionId::show_defaults:
        case OptionId::version:
            return;  // answered before the parse
        case OptionId::file:
            if (has_archive_) {
                // More archive names after the first: the volumes of a multi-volume archive.
                if (value.empty()) refuse(Msg::bad_option_value, as_given);
                options_.volumes.push_back(value);
                return;
            }
            has_archive_ = true;
            options_.archive_name = value;
            return;
        case OptionId::verbose:
            ++options_.verbosity;
            return;
        case OptionId::change_dir:
            if (value.empty()) refuse(Msg::bad_option_value, as_given);
            positionals_.push_back({Positional::change_dir, value, {}});
            return;
        case OptionId::compress_program: {
            const CompressProgram program = compress_program(value);
            if (program.runs) {
                choose_compression(Compression::none, as_given);
                options_.compress_program = value;
            } else {
                choose_compression(program.format, as_given);
            }
            return;
        }
        case OptionId::gzip:
            choose_compression(Compression::gzip, as_given);
            return;
        case OptionId::bzip2:
            choose_compression(Compression::bzip2, as_given);
            return;
        case OptionId::xz:
            choose_compression(Compression::xz, as_given);
            return;
        case OptionId::zstd:
            choose_compression(Compression::zstd, as_given);
            return;
        case OptionId::auto_compress:
            options_.auto_compress = true;
            return;
        case OptionId::level:
            options_.level = number(value, as_given, 0, 22);
            return;
        case OptionId::threads:
            options_.threads = number(value, as_given, 1, 1024);
            return;
        case OptionId::strip_components:
            options_.strip_components = number(value, as_given, 0, 1 << 20);
            return;
        case OptionId::exclude:
            options_.excludes.push_back({value, rules_for(true)});
            return;
        case OptionId::no_progress:
            options_.progress = false;
            return;
        case OptionId::ca_file:
            options_.ca_file = value;
            return;
        case OptionId::files_from:
            positionals_.push_back({Positional::list, value, rules_for(false)});
            return;
        case OptionId::null_separated:
            options_.null_separated = true;
            return;
        case OptionId::no_null:
            options_.null_separated = false;
            return;
        case OptionId::verbatim_files_from:
            return;  // lines of a list are always names, never options
        case OptionId::sort:
            if (value == "name") {
                options_.sort_by_name = true;
            } else if (value == "none") {
                options_.sort_by_name = false;
            } else {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::mtime:
            if (!parse_date(value.c_str(), &options_.mtime)) {
                refuse(Msg::bad_option_value, as_given);
            }
            options_.has_mtime = true;
            return;
        case OptionId::owner:
            options_.owner = owner(value, as_given);
            return;
        case OptionId::group:
            options_.group = owner(value, as_given);
            return;
        case OptionId::numeric_owner:
            options_.numeric_owner = true;
            return;
        case OptionId::keep_old_files:
            options_.keep_old_files = true;
            return;
        case OptionId::keep_file_times:
            options_.keep_file_times = true;
            return;
        case OptionId::exact_permissions:
            options_.exact_permissions = true;
            options_.no_same_permissions = false;
            return;
        case OptionId::no_exact_permissions:
            options_.no_same_permissions = true;
            options_.exact_permissions = false;
            return;
        case OptionId::no_owner_change:
            return;
        case OptionId::to_stdout:
            options_.to_stdout = true;
            return;
        case OptionId::dereference:
            options_.dereference = true;
            return;
        case OptionId::unlink_first:
            options_.unlink_first = true;
            return;
        case OptionId::wildcards:
        case OptionId::no_wildcards:
            wildcards_ = row.id == OptionId::wildcards ? 1 : 0;
            return;
        case OptionId::anchored:
        case OptionId::no_anchored:
            anchored_ = row.id == OptionId::anchored ? 1 : 0;
            return;
        case OptionId::ignore_case:
        case OptionId::no_ignore_case:
            ignore_case_ = row.id == OptionId::ignore_case ? 1 : 0;
            return;
        case OptionId::wildcards_match_slash:
        case OptionId::no_wildcards_match_slash:
            match_slash_ = row.id == OptionId::wildcards_match_slash ? 1 : 0;
            return;
        case OptionId::occurrence:
            options_.occurrence = value.empty() ? 1 : number(value, as_given, 1, 1 << 30);
            return;
        case OptionId::full_time:
            options_.full_time = true;
            return;
        case OptionId::utc:
            options_.utc = true;
            return;
        case OptionId::block_number:
            options_.block_numbers = true;
            return;
        case OptionId::volume_script:
            // As in GNU tar, a script implies the volumes.
            options_.volume_script = value;
            options_.multi_volume = true;
            return;
        case OptionId::volno_file:
            options_.volno_file = value;
            return;
        case OptionId::quoting_style:
            if (value == "literal") {
                options_.quoting = QuotingStyle::literal;
            } else if (value == "escape") {
                options_.quoting = QuotingStyle::escape;
            } else if (value == "c") {
                options_.quoting = QuotingStyle::c;
            } else if (value == "shell") {
                options_.quoting = QuotingStyle::shell;
            } else {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::blocking_factor:
            options_.blocking_factor = number(value, as_given, 1, 1 << 20);
            return;
        case OptionId::record_size: {
            const int bytes = number(value, as_given, 512, 1 << 29);
            if (bytes % 512 != 0) refuse(Msg::bad_option_value, as_given);
            options_.blocking_factor = bytes / 512;
            return;
        }
        case OptionId::ignore_zeros:
            options_.ignore_zeros = true;
            return;
        case OptionId::read_full_records:
        case OptionId::same_order:
            return;  // records are always read whole, and names in the archive's order
        case OptionId::totals:
            options_.totals = true;
            if (!value.empty()) {
                // The handler is set while the line is read: a signal of the name counts
                // from here on, as GNU tar takes it.
                if (!platform_count_signal(value.c_str())) refuse(Msg::bad_option_value, as_given);
                options_.totals_on_signal = true;
            }
            return;
        // Operations on an archive that exists.
        case OptionId::verify:
            options_.verify = true;
            return;
        case OptionId::label:
            // The label fills a header's name field, with its NUL.
            if (value.size() >= 100) refuse(Msg::bad_option_value, as_given);
            options_.has_label = true;
            options_.label = value;
            return;
        // Backups: selection, removal and warnings
        case OptionId::one_file_system:
            options_.backup.one_file_system = true;
            return;
        case OptionId::no_recursion:
            options_.backup.recursion = false;
            return;
        case OptionId::recursion:
            options_.backup.recursion = true;
            return;
        case OptionId::exclude_vcs:
            for (const std::string& pattern : version_control_patterns())
                options_.excludes.push_back({pattern, rules_for(true)});
            return;
        case OptionId::exclude_caches:
            options_.backup.tags.push_back({"CACHEDIR.TAG", TagScope::contents, true});
            return;
        case OptionId::exclude_caches_under:
            options_.backup.tags.push_back({"CACHEDIR.TAG", TagScope::under, true});
            return;
        case OptionId::exclude_caches_all:
            options_.backup.tags.push_back({"CACHEDIR.TAG", TagScope::all, true});
            return;
        case OptionId::exclude_tag:
        case OptionId::exclude_tag_under:
        case OptionId::exclude_tag_all:
            // A tag is a name in the directory it marks.
            if (value.empty() || value.find('/') != std::string::npos) {
                refuse(Msg::bad_option_value, as_given);
            }
            options_.backup.tags.push_back({value,
                                            row.id == OptionId::exclude_tag ? TagScope::contents
                                            : row.id == OptionId::exclude_tag_under
                                                ? TagScope::under
                                                : TagScope::all,
                                            false});
            return;
        case OptionId::exclude_from:
            exclude_from(value);
            return;
        case OptionId::newer:
        case OptionId::newer_mtime:
            if (value.empty()) refuse(Msg::bad_option_value, as_given);
            newer(value, as_given, row.id == OptionId::newer_mtime);
            return;
        case OptionId::remove_files:
            options_.backup.remove_files = true;
            return;
        case OptionId::ignore_failed_read:
            options_.backup.ignore_failed_read = true;
            return;
        case OptionId::warning:
            if (!apply_warning_keyword(value.c_str(), &options_.backup.quiet)) {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::sparse:
            // Reading restores holes whatever is asked.
            options_.backup.sparse = true;
            return;
        case OptionId::xattrs:
        case OptionId::xattrs_include:
        case OptionId::xattrs_exclude:
            if (!platform_keeps_xattrs()) messages_.fatal(Msg::xattrs_not_here, as_given);
            options_.xattrs.enabled = true;
            if (row.id == OptionId::xattrs_include) options_.xattrs.include.push_back(value);
            if (row.id == OptionId::xattrs_exclude) options_.xattrs.exclude.push_back(value);
            return;
        case OptionId::no_xattrs:
            options_.xattrs.enabled = false;
            return;
        // Backups: ACLs, SELinux labels, pax sparse versions, version-control ignore files
        case OptionId::acls:
        case OptionId::selinux:
            if (!platform_keeps_xattrs()) messages_.fatal(Msg::xattrs_not_here, as_given);
            (row.id == OptionId::acls ? options_.xattrs.acls : options_.xattrs.selinux) = true;
            return;
        case OptionId::no_acls:
            options_.xattrs.acls = false;
            return;
        case OptionId::no_selinux:
            options_.xattrs.selinux = false;
            return;
        case OptionId::sparse_version:
            if (!parse_sparse_version(value, &options_.backup.sparse_version)) {
                refuse(Msg::bad_option_value, as_given);
            }
            // As in GNU tar, naming a sparse form asks for sparse entries.
            options_.backup.sparse = true;
            return;
        case OptionId::exclude_vcs_ignores:
            options_.backup.vcs_ignores = true;
            return;
        // Backups: owners restored
        case OptionId::same_owner:
            options_.same_owner = true;
            options_.no_same_owner = false;
            return;
        case OptionId::no_same_owner:
            options_.no_same_owner = true;
            options_.same_owner = false;
            return;
        // Multiple volumes
        case OptionId::multi_volume:
            options_.multi_volume = true;
            return;
        case OptionId::tape_length:
            options_.tape_length = tape_length(value, as_given);
            return;
        // Network.
        case OptionId::network_timeout:
            options_.network_timeout = number(value, as_given, 0, 1 << 20);
            return;
        case OptionId::connections:
            options_.connections = number(value, as_given, 1, 16);
            return;
        // Compression.
        case OptionId::memory_limit:
            options_.memory_limit = size_value(value, as_given);
            return;
        // Seekable compressed archives
        case OptionId::seekable:
            options_.seekable = true;
            if (!value.empty()) {
                options_.seekable_frame = size_value(value, as_given);
                if (options_.seekable_frame < SEEKABLE_FRAME_LEAST ||
                    options_.seekable_frame > SEEKABLE_FRAME_MOST) {
                    refuse(Msg::bad_option_value, as_given);
                }
            }
            return;
        // Names: transforms and absolute names
        case OptionId::transform:
        case OptionId::bsd_substitution: {
            if (options_.transforms == nullptr) {
                options_.transforms = std::make_shared<NameTransforms>();
            }
            std::string error;
            const bool added = row.id == OptionId::transform
                                   ? options_.transforms->add_sed(value.c_str(), &error)
                                   : options_.transforms->add_bsd(value.c_str(), &error);
            if (!added) {
                messages_.say(Msg::bad_transform, value.c_str(), error.c_str());
                refuse_usage();
            }
            return;
        }
        case OptionId::show_transformed_names:
            options_.show_transformed_names = true;
            return;
        case OptionId::absolute_names:
            options_.absolute_names = true;
            return;
        // Stored modes and times
        case OptionId::mode_change:
            options_.mode_change = std::make_shared<ModeChange>();
            if (!options_.mode_change->parse(value.c_str()))
                refuse(Msg::bad_option_value, as_given);
            return;
        case OptionId::clamp_mtime:
            options_.clamp_mtime = true;
            return;
        // Archive formats
        case OptionId::format:
            if (!parse_archive_format(value.c_str(), &options_.format)) {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::pax_option:
            pax_options(value, as_given);
            return;
        // What extraction does with what is there
        case OptionId::overwrite:
            options_.keep_old_files = false;
            options_.overwrite.existing = ExistingFile::replace;
            return;
        case OptionId::overwrite_dir:
            options_.overwrite.overwrite_dir = true;
            return;
        case OptionId::no_overwrite_dir:
            options_.overwrite.overwrite_dir = false;
            return;
        case OptionId::skip_old_files:
            options_.keep_old_files = false;
            options_.overwrite.existing = ExistingFile::skip_old;
            return;
        case OptionId::keep_newer_files:
            options_.keep_old_files = false;
            options_.overwrite.existing = ExistingFile::keep_newer;
            return;
        case OptionId::recursive_unlink:
            options_.overwrite.recursive_unlink = true;
            return;
        case OptionId::keep_directory_symlink:
            options_.overwrite.keep_directory_symlink = true;
            return;
        case OptionId::delay_directory_restore:
            return;  // directories' modes and times are always set after the last entry
        // More compressions: lz4, lzip, lzma-alone, and lzop (not built in)
        case OptionId::lz4:
            choose_compression(Compression::lz4, as_given);
            return;
        case OptionId::lzip:
            choose_compression(Compression::lzip, as_given);
            return;
        case OptionId::lzma:
            choose_compression(Compression::lzma, as_given);
            return;
        case OptionId::lzop:
            // No lzop is built in: the program of that name does the work, as -I lzop.
            choose_compression(Compression::none, as_given);
            options_.compress_program = "lzop";
            return;
        // Incremental dumps: snapshot files and dumpdirs
        case OptionId::listed_incremental:
            if (value.empty()) refuse(Msg::bad_option_value, as_given);
            options_.incremental = true;
            options_.has_snapshot = true;
            options_.snapshot = value;
            return;
        case OptionId::incremental:
            options_.incremental = true;
            return;
        case OptionId::index_file:
            if (value.empty()) refuse(Msg::bad_option_value, as_given);
            options_.index_file = value;
            return;
        case OptionId::checkpoint:
            options_.checkpoint = value.empty() ? 10 : number(value, as_given, 1, 1 << 30);
            return;
        case OptionId::checkpoint_action: {
            CheckpointAction action;
            if (!parse_checkpoint_action(value, &action)) refuse(Msg::bad_option_value, as_given);
            options_.checkpoint_actions.push_back(action);
            if (options_.checkpoint == 0) options_.checkpoint = 10;
            return;
        }
        case OptionId::one_top_level:
            options_.has_one_top_level = true;
            options_.one_top_level = value;
            return;
        case OptionId::to_command:
            if (value.empty()) refuse(Msg::bad_option_value, as_given);
            options_.to_command = value;
            return;
    }
}

void Parser::take(const OptionRow& row, const std::string* value, const std::string& as_given,
                  char letter) {
    given_.push_back({&row, as_given, letter});
    apply(row, value != nullptr ? *value : std::string(), as_given);
}

// The classic first word: letters, whose values are the arguments after it in order.
void Parser::classic_word(std::size_t* index) {
    const std::string word = args_[*index];
    ++*index;
    for (const char c : word) {
        const OptionRow* row = option_by_letter(c);
        if (row == nullptr) {
            messages_.say(Msg::unknown_letter, c);
            refuse_usage();
        }
        const std::string as_given(1, c);
        if (c == 'I') {
            // Here the gzip letter, as it always was.
            given_.push_back({row, as_given, c});
            choose_compression(Compression::gzip, as_given);
            continue;
        }
        if (!classic_takes_value(*row)) {
            take(*row, nullptr, as_given, c);
            continue;
        }
        if (*index >= args_.size()) refuse(Msg::option_needs_value, "-" + as_given);
        const std::string value = args_[(*index)++];
        take(*row, &value, as_given, c);
    }
}

// "-cvf a.tar", "-cvfa.tar": letters after one dash, the first that takes a value taking
// the rest of the argument or the next one.
void Parser::short_options(std::size_t* index) {
    const std::string arg = args_[*index];
    ++*index;
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        const OptionRow* row = option_by_letter(c);
        if (row == nullptr) {
            if (arg.size() == 2) refuse(Msg::unknown_option, arg);
            messages_.say(Msg::unknown_letter, c);
            refuse_usage();
        }
        const std::string as_given = std::string("-") + c;
        if (row->value == ValueKind::none) {
            take(*row, nullptr, as_given, c);
            continue;
        }
        std::string value = arg.substr(i + 1);
        if (value.empty() && row->value == ValueKind::required) {
            if (*index >= args_.size()) refuse(Msg::option_needs_value, as_given);
            value = args_[(*index)++];
        }
        take(*row, &value, as_given, c);
        return;
    }
}

// A long name, or a prefix that only names of one meaning begin with.
const OptionRow* Parser::find_long(const std::string& name, const std::string& as_given) {
    std::size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    const OptionRow* found = nullptr;
    std::string candidates;
    bool ambiguous = false;
    for (std::size_t i = 0; i < count; ++i) {
        const OptionRow& row = rows[i];
        if (row.name == nullptr || std::strncmp(row.name, name.c_str(), name.size()) != 0) {
            continue;
        }
        if (std::strlen(row.name) == name.size()) return &row;  // the whole name
        candidates += " '--";
        candidates += row.name;
        candidates += "'";
        if (found == nullptr) {
            found = &row;
        } else if (found->id != row.id || found->operation != row.operation) {
            ambiguous = true;
        }
    }
    if (found == nullptr) refuse(Msg::unknown_option, as_given);
    if (ambiguous) {
        messages_.say(Msg::ambiguous_option, as_given, candidates);
        refuse_usage();
    }
    return found;
}

void Parser::long_option(std::size_t* index) {
    const std::string arg = args_[*index];
    ++*index;
    const std::size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionRow* row = find_long(name, arg);
    if (equals != std::string::npos) {
        if (row->value == ValueKind::none) refuse(Msg::unknown_option, arg);
        const std::string value = arg.substr(equals + 1);
        take(*row, &value, arg, '\0');
        return;
    }
    if (row->value != ValueKind::required) {
        take(*row, nullptr, arg, '\0');
        return;
    }
    if (*index >= args_.size()) refuse(Msg::option_needs_value, arg);
    const std::string value = args_[(*index)++];
    take(*row, &value, arg, '\0');
}

// The checks that need the whole line: one operation, options that go with it, the archive.
void Parser::finish() {
    if (!has_operation_) messages_.fatal(Msg::unknown_command);
    const unsigned mode = mode_bit(options_.mode);
    const std::string operation = operation_name(options_.mode);
    for (const Given& given : given_) {
        if ((given.row->modes & mode) != 0) continue;
        if (given.letter != '\0') {
            messages_.say(Msg::letter_not_for_mode, given.letter, operation);
        } else {
            messages_.say(Msg::option_not_for_mode, given.as_given, operation);
        }
        refuse_usage();
    }
    // With -g, --level is the dump's level, as GNU tar has it: 0 starts again from
    // nothing; any other level dumps what changed since the snapshot file's dump.
    if (options_.has_snapshot && options_.level >= 0) {
        options_.incremental_level_0 = options_.level == 0;
        options_.level = -1;
    }
    if (options_.level >= 0 && options_.compression == Compression::none &&
        !options_.auto_compress) {
        messages_.say(Msg::level_without_compression, "--level");
        refuse_usage();
    }
    // 'a' with a letter that says otherwise than the name's suffix: two compressions.
    const Compression suffix = compression_for_name(options_.archive_name);
    if (options_.mode == RunMode::create && options_.auto_compress && has_compression_ &&
        suffix != Compression::none &&
        (suffix != options_.compression || !options_.compress_program.empty())) {
        messages_.say(Msg::suffix_conflict, compression_given_, options_.archive_name);
        refuse_usage();
    }
    if (!options_.volumes.empty() && !options_.multi_volume) refuse(Msg::bad_option_value, "-f");
    // No archive named: TAPE names it, else standard input or output.
    if (!has_archive_) {
        const char* tape = std::getenv("TAPE");
        options_.archive_name = tape != nullptr && *tape != '\0' ? tape : "-";
    }
    if (options_.archive_name == "-") {
        const bool writes = options_.mode == RunMode::create;
        if (platform_is_terminal(writes ? 1 : 0)) {
            messages_.fatal(writes ? Msg::terminal_archive_write : Msg::terminal_archive_read);
        }
    }
    for (Positional& positional : positionals_) {
        // c, r, u archive their operands; A takes archives in their place.
        if (archives_objects(options_.mode) || options_.mode == RunMode::catenate) {
            if (positional.kind == Positional::change_dir) {
                options_.has_change_dir = true;
                options_.change_dir = positional.text;
            }
            options_.operands.push_back({positional.kind == Positional::change_dir, positional.text,
                                         positional.kind == Positional::list});
            if (positional.kind == Positional::list) options_.files_from.push_back(positional.text);
            continue;
        }
        switch (positional.kind) {
            case Positional::name:
                options_.members.push_back({positional.text, positional.rules});
                break;
            case Positional::change_dir:
                options_.has_change_dir = true;
                options_.change_dir = positional.text;
                break;
            case Positional::list:
                options_.member_lists.push_back({positional.text, positional.rules});
                break;
        }
    }
}

RunOptions Parser::parse() {
    if (args_.size() == own_start_) refuse_usage();
    std::size_t i = 0;
    bool options_ended = false;  // after "--" every argument is an operand
    while (i < args_.size()) {
        const std::string& arg = args_[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            // The classic first word: the command line's first argument, or the first word
            // of letters before any operation or operand (options may come before it).
            if (!options_ended && ((i == own_start_ && !arg.empty() && arg[0] != '-') ||
                                   (!has_operation_ && !has_name_ && looks_like_letters(arg)))) {
                classic_word(&i);
                continue;
            }
            positionals_.push_back({Positional::name, arg, rules_for(false)});
            has_name_ = true;
            ++i;
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            ++i;
        } else if (arg[1] == '-') {
            long_option(&i);
        } else {
            short_options(&i);
        }
    }
    finish();
    return options_;
}

// Which of --help, --usage, --show-defaults and --version the line asks for, by any
// prefix of the name, before "--"; nullptr for none.
const OptionRow* answer_asked(int argc, const char* const* argv) {
    std::size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return nullptr;
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
        const std::string name = arg.substr(2);
        const OptionRow* found = nullptr;
        int matches = 0;
        for (std::size_t r = 0; r < count; ++r) {
            if (rows[r].name == nullptr ||
                std::strncmp(rows[r].name, name.c_str(), name.size()) != 0) {
                continue;
            }
            if (std::strlen(rows[r].name) == name.size()) {
                found = &rows[r];
                matches = 1;
                break;
            }
            found = &rows[r];
            ++matches;
        }
        if (matches != 1) continue;
        switch (found->id) {
            case OptionId::help:
            case OptionId::usage:
            case OptionId::show_defaults:
            case OptionId::version:
                return found;
            default:
                break;
        }
    }
    return nullptr;
}

// --help and its kind answer wherever they stand, before anything is checked.
bool answers_at_once(int argc, const char* const* argv) {
    const OptionRow* asked = answer_asked(argc, argv);
    if (asked == nullptr) return false;
    switch (asked->id) {
        case OptionId::help:
            write_help();
            break;
        case OptionId::usage:
            write_usage();
            break;
        case OptionId::show_defaults:
            write_defaults();
            break;
        default:
            write_version();
            break;
    }
    return true;
}

}  // namespace

RunOptions parse_command_line(int argc, const char* const* argv, Messages& messages) {
    // TAR_OPTIONS: words before the command line's own, split as a shell would.
    std::vector<std::string> args;
    const char* environment = std::getenv("TAR_OPTIONS");
    if (environment != nullptr && !split_shell_words(environment, &args)) {
        messages.fatal(Msg::bad_tar_options);
    }
    const std::size_t own_start = args.size();
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    Parser parser(std::move(args), own_start, messages);
    return parser.parse();
}

int run_command(const RunOptions& options, Messages& messages) {
    switch (options.mode) {
        case RunMode::list:
        case RunMode::extract:
            return read_archive(options, messages);
        case RunMode::create:
            return options.verify ? create_and_verify(options, messages)
                                  : create_archive(options, messages);
        case RunMode::append:
        case RunMode::update:
            return append_to_archive(options, messages);
        case RunMode::catenate:
            return catenate_archives(options, messages);
        case RunMode::delete_members:
            return delete_members(options, messages);
        case RunMode::diff:
            return diff_archive(options, messages);
        case RunMode::test_label:
            return test_label(options, messages);
    }
    return 1;
}

int tar_main(int argc, char** argv) {
    platform_init_binary_mode();
    platform_init_broken_pipe();
    Messages messages;
    if (platform_socket_startup() != 0) {
        messages.say(Msg::no_winsock);
        return 2;
    }
    if (answers_at_once(argc, argv)) return 0;
    const RunOptions options = parse_command_line(argc, argv, messages);
    messages.set_escapes(options.quoting != QuotingStyle::literal, locale_is_utf8());
    // A stop signal ends the run between buffers; one that came during work that checks
    // for none (an archive changed in place) ends it once that work is done.
    platform_catch_interrupts();
    const int status = run_command(options, messages);
    messages.end_if_interrupted();
    return status;
}
