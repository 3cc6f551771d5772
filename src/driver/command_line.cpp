#include "driver/command_line.h"

#include <cstring>
#include <string>

#include "driver/append_driver.h"
#include "driver/create_driver.h"
#include "driver/date_text.h"
#include "driver/delete_driver.h"
#include "driver/diff_driver.h"
#include "driver/help_text.h"
#include "driver/read_driver.h"
#include "driver/test_label_driver.h"
#include "driver/verify_driver.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "write/name_list.h"

namespace {

// What a whole-argument option sets.
enum class OptionId {
    help,
    version,
    change_dir,
    compress_program,
    gzip,
    bzip2,
    xz,
    zstd,
    auto_compress,
    level,
    threads,
    strip_components,
    exclude,
    no_progress,
    ca_file,
    files_from,
    null_separated,
    sort,
    mtime,
    owner,
    group,
    numeric_owner,
    keep_old_files,
    keep_file_times,
    exact_permissions,
    to_stdout,
    dereference,
    unlink_first,
    // Backups: selection, removal and warnings
    one_file_system,
    no_recursion,
    recursion,
    exclude_vcs,
    exclude_caches,
    exclude_caches_under,
    exclude_caches_all,
    exclude_tag,
    exclude_tag_under,
    exclude_tag_all,
    exclude_from,
    newer,
    newer_mtime,
    remove_files,
    ignore_failed_read,
    warning,
    sparse,
    xattrs,
    no_xattrs,
    xattrs_include,
    xattrs_exclude,
    // Backups: owners and modes restored
    same_owner,
    no_same_owner,
    same_permissions,
    no_same_permissions,
    // Names: transforms
    transform,
    bsd_substitution,
    show_transformed_names,
    absolute_names,
    // Stored modes and times
    mode_change,
    clamp_mtime,
    // Archive formats
    format,
    pax_option,
    // What extraction does with what is there
    overwrite,
    overwrite_dir,
    no_overwrite_dir,
    skip_old_files,
    keep_newer_files,
    delay_directory_restore,
    keep_directory_symlink,
    recursive_unlink,
    // Network.
    network_timeout,
    // Compression.
    memory_limit,
    // More compressions: lz4, lzip, lzma-alone, and lzop (not built in)
    lz4,
    lzip,
    lzma,
    lzop,
    // Operations on an archive that exists.
    append,
    update,
    catenate,
    delete_members,
    diff,
    verify,
    label,
    test_label,
    multi_volume,
    tape_length,
    file,
};

struct OptionSpec {
    const char* name;  // "--name", or "-X" for a short option whose value may be attached
    bool takes_value;  // the value follows '=' (long options) or is the next argument
    OptionId id;
};

constexpr OptionSpec OPTIONS[] = {
    {"--help", false, OptionId::help},
    {"--version", false, OptionId::version},
    {"-C", true, OptionId::change_dir},
    {"--directory", true, OptionId::change_dir},
    {"--use-compress-program", true, OptionId::compress_program},
    {"--gzip", false, OptionId::gzip},
    {"--bzip2", false, OptionId::bzip2},
    {"--xz", false, OptionId::xz},
    {"--zstd", false, OptionId::zstd},
    {"--auto-compress", false, OptionId::auto_compress},
    {"--level", true, OptionId::level},
    {"--threads", true, OptionId::threads},
    {"--strip-components", true, OptionId::strip_components},
    {"--exclude", true, OptionId::exclude},
    {"--no-progress", false, OptionId::no_progress},
    {"--cacert", true, OptionId::ca_file},
    {"--timeout", true, OptionId::network_timeout},
    {"--memory-limit", true, OptionId::memory_limit},
    {"-T", true, OptionId::files_from},
    {"--files-from", true, OptionId::files_from},
    {"--null", false, OptionId::null_separated},
    {"--sort", true, OptionId::sort},
    {"--mtime", true, OptionId::mtime},
    {"--owner", true, OptionId::owner},
    {"--group", true, OptionId::group},
    {"--numeric-owner", false, OptionId::numeric_owner},
    {"--keep-old-files", false, OptionId::keep_old_files},
    {"--touch", false, OptionId::keep_file_times},
    {"--preserve-permissions", false, OptionId::exact_permissions},
    {"--to-stdout", false, OptionId::to_stdout},
    {"--dereference", false, OptionId::dereference},
    {"--unlink-first", false, OptionId::unlink_first},
    // Backups: selection, removal and warnings
    {"--one-file-system", false, OptionId::one_file_system},
    {"--no-recursion", false, OptionId::no_recursion},
    {"--recursion", false, OptionId::recursion},
    {"--exclude-vcs", false, OptionId::exclude_vcs},
    {"--exclude-caches", false, OptionId::exclude_caches},
    {"--exclude-caches-under", false, OptionId::exclude_caches_under},
    {"--exclude-caches-all", false, OptionId::exclude_caches_all},
    {"--exclude-tag", true, OptionId::exclude_tag},
    {"--exclude-tag-under", true, OptionId::exclude_tag_under},
    {"--exclude-tag-all", true, OptionId::exclude_tag_all},
    {"-X", true, OptionId::exclude_from},
    {"--exclude-from", true, OptionId::exclude_from},
    {"-N", true, OptionId::newer},
    {"--newer", true, OptionId::newer},
    {"--after-date", true, OptionId::newer},
    {"--newer-mtime", true, OptionId::newer_mtime},
    {"--remove-files", false, OptionId::remove_files},
    {"--ignore-failed-read", false, OptionId::ignore_failed_read},
    {"--warning", true, OptionId::warning},
    {"-S", false, OptionId::sparse},
    {"--sparse", false, OptionId::sparse},
    {"--xattrs", false, OptionId::xattrs},
    {"--no-xattrs", false, OptionId::no_xattrs},
    {"--xattrs-include", true, OptionId::xattrs_include},
    {"--xattrs-exclude", true, OptionId::xattrs_exclude},
    // Backups: owners and modes restored
    {"--same-owner", false, OptionId::same_owner},
    {"--no-same-owner", false, OptionId::no_same_owner},
    {"--same-permissions", false, OptionId::same_permissions},
    {"--no-same-permissions", false, OptionId::no_same_permissions},
    // Names: transforms
    {"--transform", true, OptionId::transform},
    {"--xform", true, OptionId::transform},
    {"-s", true, OptionId::bsd_substitution},
    {"--show-transformed-names", false, OptionId::show_transformed_names},
    {"--show-stored-names", false, OptionId::show_transformed_names},
    {"--absolute-names", false, OptionId::absolute_names},
    // Stored modes and times
    {"--mode", true, OptionId::mode_change},
    {"--clamp-mtime", false, OptionId::clamp_mtime},
    // Archive formats
    {"--format", true, OptionId::format},
    {"-H", true, OptionId::format},
    {"--pax-option", true, OptionId::pax_option},
    // What extraction does with what is there
    {"--overwrite", false, OptionId::overwrite},
    {"--overwrite-dir", false, OptionId::overwrite_dir},
    {"--no-overwrite-dir", false, OptionId::no_overwrite_dir},
    {"--skip-old-files", false, OptionId::skip_old_files},
    {"--keep-newer-files", false, OptionId::keep_newer_files},
    {"--delay-directory-restore", false, OptionId::delay_directory_restore},
    {"--no-delay-directory-restore", false, OptionId::delay_directory_restore},
    {"--keep-directory-symlink", false, OptionId::keep_directory_symlink},
    {"--recursive-unlink", false, OptionId::recursive_unlink},
    // More compressions
    {"--lz4", false, OptionId::lz4},
    {"--lzip", false, OptionId::lzip},
    {"--lzma", false, OptionId::lzma},
    {"--lzop", false, OptionId::lzop},
    // Operations on an archive that exists.
    {"--append", false, OptionId::append},
    {"--update", false, OptionId::update},
    {"--catenate", false, OptionId::catenate},
    {"--concatenate", false, OptionId::catenate},
    {"--delete", false, OptionId::delete_members},
    {"--diff", false, OptionId::diff},
    {"--compare", false, OptionId::diff},
    {"--verify", false, OptionId::verify},
    {"-V", true, OptionId::label},
    {"--label", true, OptionId::label},
    {"--volume", true, OptionId::label},
    {"--test-label", false, OptionId::test_label},
    {"--multi-volume", false, OptionId::multi_volume},
    {"-L", true, OptionId::tape_length},
    {"--tape-length", true, OptionId::tape_length},
    {"-f", true, OptionId::file},
    {"--file", true, OptionId::file},
};

// Which command letters a modifier letter goes with.
constexpr unsigned FOR_CREATE = 1;
constexpr unsigned FOR_EXTRACT = 2;
constexpr unsigned FOR_LIST = 4;
constexpr unsigned FOR_ALL = FOR_CREATE | FOR_EXTRACT | FOR_LIST;

unsigned mode_bit(RunMode mode) {
    switch (mode) {
        case RunMode::create:
            return FOR_CREATE;
        case RunMode::extract:
            return FOR_EXTRACT;
        case RunMode::list:
            return FOR_LIST;
        // Adding to an archive takes create's letters, reading one list's.
        case RunMode::append:
        case RunMode::update:
        case RunMode::catenate:
            return FOR_CREATE;
        case RunMode::delete_members:
        case RunMode::diff:
        case RunMode::test_label:
            return FOR_LIST;
    }
    return 0;
}

char mode_letter(RunMode mode) {
    switch (mode) {
        case RunMode::create:
            return 'c';
        case RunMode::extract:
            return 'x';
        case RunMode::list:
            return 't';
        case RunMode::append:
            return 'r';
        case RunMode::update:
            return 'u';
        case RunMode::catenate:
            return 'A';
        case RunMode::delete_members:
            return 'D';  // --delete has no letter
        case RunMode::diff:
            return 'd';
        case RunMode::test_label:
            return 'T';  // --test-label has no letter
    }
    return 't';
}

class Parser {
   public:
    Parser(int argc, const char* const* argv, Messages& messages)
        : argc_(argc), argv_(argv), messages_(messages) {}

    RunOptions parse();

   private:
    [[noreturn]] void refuse(Msg id, const char* text);
    [[noreturn]] void refuse_letter(Msg id, char letter);
    void set_mode(RunMode mode);
    void letters(const char* word);
    void letter(char c);
    bool option(int* index);
    void apply(const OptionSpec& spec, const char* value, const char* as_given);
    void check_mode_letters();
    int number(const char* value, const char* as_given, int low, int high);
    void exclude_from(const char* file);
    void newer(const char* value, const char* as_given, bool mtime_only);
    uint64_t size_value(const char* value, const char* as_given);
    OwnerOverride owner(const char* value, const char* as_given);
    uint64_t tape_length(const char* value, const char* as_given);
    void pax_options(const char* value, const char* as_given);

    int argc_;
    const char* const* argv_;
    Messages& messages_;
    RunOptions options_;
    bool has_command_ = false;
    bool has_f_ = false;
    std::string word_;
};

void Parser::refuse(Msg id, const char* text) {
    messages_.say(id, text);
    messages_.fatal(Msg::usage);
}

void Parser::refuse_letter(Msg id, char letter) {
    messages_.say(id, letter);
    messages_.fatal(Msg::usage);
}

// One command per run, by letter or by option.
void Parser::set_mode(RunMode mode) {
    if (has_command_) messages_.fatal(Msg::unknown_command);
    has_command_ = true;
    options_.mode = mode;
}

// The modifiers: what each sets, and the commands it goes with.
struct LetterSpec {
    char letter;
    unsigned modes;
};

constexpr LetterSpec MODIFIERS[] = {
    {'v', FOR_ALL},
    {'f', FOR_ALL},
    {'z', FOR_ALL},
    {'j', FOR_ALL},
    {'J', FOR_ALL},
    {'I', FOR_ALL},
    {'a', FOR_ALL},
    {'U', FOR_EXTRACT},
    {'k', FOR_EXTRACT},
    {'m', FOR_EXTRACT},
    {'p', FOR_EXTRACT},
    {'o', FOR_EXTRACT},
    {'O', FOR_EXTRACT},
    {'h', FOR_CREATE},
    {'W', FOR_CREATE},
    {'S', FOR_ALL},
    {'M', FOR_CREATE | FOR_EXTRACT | FOR_LIST},
    {'P', FOR_ALL},
};

void Parser::letter(char c) {
    switch (c) {
        case 'c':
        case 'x':
        case 't':
            set_mode(c == 'c' ? RunMode::create : c == 'x' ? RunMode::extract : RunMode::list);
            return;
        case 'r':
            set_mode(RunMode::append);
            return;
        case 'u':
            set_mode(RunMode::update);
            return;
        case 'A':
            set_mode(RunMode::catenate);
            return;
        case 'd':
            set_mode(RunMode::diff);
            return;
        case 'W':
            options_.verify = true;
            return;
        case 'M':
            options_.multi_volume = true;
            return;
        case 'v':
            ++options_.verbosity;
            return;
        case 'f':
            has_f_ = true;
            return;
        case 'z':
        case 'I':
            options_.compression = Compression::gzip;
            return;
        case 'j':
            options_.compression = Compression::bzip2;
            return;
        case 'J':
            options_.compression = Compression::xz;
            return;
        case 'a':
            options_.auto_compress = true;
            return;
        case 'U':
            options_.unlink_first = true;
            return;
        case 'k':
            options_.keep_old_files = true;
            options_.overwrite.existing = ExistingFile::keep_old;
            return;
        case 'm':
            options_.keep_file_times = true;
            return;
        case 'p':
            options_.exact_permissions = true;
            return;
        case 'o':
            options_.no_same_owner = true;
            options_.same_owner = false;
            return;
        case 'O':
            options_.to_stdout = true;
            return;
        case 'h':
            options_.dereference = true;
            return;
        case 'S':
            // Reading restores holes whatever is asked.
            options_.backup.sparse = true;
            return;
        case 'P':
            options_.absolute_names = true;
            return;
        default:
            refuse_letter(Msg::unknown_letter, c);
    }
}

void Parser::letters(const char* word) {
    word_ = word;
    // A leading dash is the habit of other tars' option style: "-xvf" is "xvf".
    if (*word == '-') ++word;
    for (const char* p = word; *p != '\0'; ++p)
        letter(*p);
}

void Parser::check_mode_letters() {
    const unsigned mode = mode_bit(options_.mode);
    const char* word = word_.c_str();
    for (const char* p = word; *p != '\0'; ++p) {
        for (const LetterSpec& spec : MODIFIERS) {
            if (spec.letter == *p && (spec.modes & mode) == 0) {
                messages_.say(Msg::letter_not_for_mode, *p, mode_letter(options_.mode));
                messages_.fatal(Msg::usage);
            }
        }
    }
}

int Parser::number(const char* value, const char* as_given, int low, int high) {
    long long n = 0;
    const char* p = value;
    if (*p == '\0') refuse(Msg::bad_option_value, as_given);
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n > high) refuse(Msg::bad_option_value, as_given);
        n = n * 10 + (*p - '0');
    }
    if (n < low || n > high) refuse(Msg::bad_option_value, as_given);
    return static_cast<int>(n);
}

// A count of bytes: digits with an optional K, M, G or T (powers of 1024, "KiB" too), or
// "max" for no limit.
uint64_t Parser::size_value(const char* value, const char* as_given) {
    if (std::strcmp(value, "max") == 0) return UINT64_MAX;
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
uint64_t Parser::tape_length(const char* value, const char* as_given) {
    uint64_t n = 0;
    const char* p = value;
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

// NAME, ID or NAME:ID.
OwnerOverride Parser::owner(const char* value, const char* as_given) {
    OwnerOverride out;
    out.set = true;
    const char* colon = std::strchr(value, ':');
    const std::string name(
        value, colon != nullptr ? static_cast<std::size_t>(colon - value) : std::strlen(value));
    const char* id = colon != nullptr ? colon + 1 : nullptr;
    bool numeric = !name.empty();
    for (const char c : name)
        numeric = numeric && c >= '0' && c <= '9';
    if (id == nullptr && numeric) {
        id = value;
    } else {
        if (name.empty()) refuse(Msg::bad_option_value, as_given);
        out.name = name;
    }
    if (id != nullptr) {
        uint64_t n = 0;
        if (*id == '\0') refuse(Msg::bad_option_value, as_given);
        for (const char* p = id; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') refuse(Msg::bad_option_value, as_given);
            n = n * 10 + static_cast<uint64_t>(*p - '0');
            if (n > 0xFFFFFFFFu) refuse(Msg::bad_option_value, as_given);
        }
        out.has_id = true;
        out.id = static_cast<uint32_t>(n);
    }
    return out;
}

// --pax-option=KEY=VALUE,...: GNU tar's keywords. delete=PATTERN drops records; the names
// of the extended headers are GNU tar's own and exthdr.name, globexthdr.name are taken as
// such; KEY=VALUE and KEY:=VALUE add a record to every extended header.
void Parser::pax_options(const char* value, const char* as_given) {
    std::string text = value;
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

// The format a compression program's name stands for: the built-in compressor does its
// work (no program is run). Any other name means gzip.
Compression program_format(const char* program) {
    const char* base = std::strrchr(program, '/');
    base = base != nullptr ? base + 1 : program;
    const std::string name(base, std::strcspn(base, " "));
    if (name == "bzip2" || name == "pbzip2" || name == "lbzip2") return Compression::bzip2;
    if (name == "xz" || name == "pixz") return Compression::xz;
    if (name == "zstd" || name == "pzstd") return Compression::zstd;
    if (name == "lz4") return Compression::lz4;
    if (name == "lzip" || name == "plzip") return Compression::lzip;
    if (name == "lzma") return Compression::lzma;
    // Formats not written here: refused rather than written as gzip under their name.
    if (name == "lzop") return Compression::lzop;
    if (name == "compress") return Compression::compress;
    return Compression::gzip;
}

void Parser::apply(const OptionSpec& spec, const char* value, const char* as_given) {
    switch (spec.id) {
        case OptionId::help:
        case OptionId::version:
            return;  // handled before the parse
        case OptionId::change_dir:
            if (*value == '\0') refuse(Msg::bad_option_value, as_given);
            options_.operands.push_back({true, value});
            options_.has_change_dir = true;
            options_.change_dir = value;
            return;
        case OptionId::compress_program:
            options_.compression = program_format(value);
            return;
        case OptionId::gzip:
            options_.compression = Compression::gzip;
            return;
        case OptionId::bzip2:
            options_.compression = Compression::bzip2;
            return;
        case OptionId::xz:
            options_.compression = Compression::xz;
            return;
        case OptionId::zstd:
            options_.compression = Compression::zstd;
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
            options_.excludes.emplace_back(value);
            return;
        case OptionId::no_progress:
            options_.progress = false;
            return;
        case OptionId::ca_file:
            options_.ca_file = value;
            return;
        case OptionId::memory_limit:
            options_.memory_limit = size_value(value, as_given);
            return;
        case OptionId::network_timeout:
            options_.network_timeout = number(value, as_given, 0, 1 << 20);
            return;
        case OptionId::files_from:
            options_.files_from.emplace_back(value);
            // Its names are archived where it stands among the operands.
            options_.operands.push_back({false, value, true});
            return;
        case OptionId::null_separated:
            options_.null_separated = true;
            return;
        case OptionId::sort:
            if (std::strcmp(value, "name") == 0) {
                options_.sort_by_name = true;
            } else if (std::strcmp(value, "none") == 0) {
                options_.sort_by_name = false;
            } else {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::mtime:
            if (!parse_date(value, &options_.mtime)) refuse(Msg::bad_option_value, as_given);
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
            options_.overwrite.existing = ExistingFile::keep_old;
            return;
        case OptionId::keep_file_times:
            options_.keep_file_times = true;
            return;
        case OptionId::exact_permissions:
            options_.exact_permissions = true;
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
                options_.excludes.push_back(pattern);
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
            if (*value == '\0' || std::strchr(value, '/') != nullptr) {
                refuse(Msg::bad_option_value, as_given);
            }
            options_.backup.tags.push_back({value,
                                            spec.id == OptionId::exclude_tag ? TagScope::contents
                                            : spec.id == OptionId::exclude_tag_under
                                                ? TagScope::under
                                                : TagScope::all,
                                            false});
            return;
        case OptionId::exclude_from:
            exclude_from(value);
            return;
        case OptionId::newer:
        case OptionId::newer_mtime:
            newer(value, as_given, spec.id == OptionId::newer_mtime);
            return;
        case OptionId::remove_files:
            options_.backup.remove_files = true;
            return;
        case OptionId::ignore_failed_read:
            options_.backup.ignore_failed_read = true;
            return;
        case OptionId::warning:
            if (!apply_warning_keyword(value, &options_.backup.quiet)) {
                refuse(Msg::bad_option_value, as_given);
            }
            return;
        case OptionId::sparse:
            options_.backup.sparse = true;
            return;
        case OptionId::xattrs:
        case OptionId::xattrs_include:
        case OptionId::xattrs_exclude:
            if (!platform_keeps_xattrs()) messages_.fatal(Msg::xattrs_not_here, as_given);
            options_.xattrs.enabled = true;
            if (spec.id == OptionId::xattrs_include) options_.xattrs.include.emplace_back(value);
            if (spec.id == OptionId::xattrs_exclude) options_.xattrs.exclude.emplace_back(value);
            return;
        case OptionId::no_xattrs:
            options_.xattrs.enabled = false;
            return;
        // Backups: owners and modes restored
        case OptionId::same_owner:
            options_.same_owner = true;
            options_.no_same_owner = false;
            return;
        case OptionId::no_same_owner:
            options_.no_same_owner = true;
            options_.same_owner = false;
            return;
        case OptionId::same_permissions:
            options_.exact_permissions = true;
            options_.no_same_permissions = false;
            return;
        case OptionId::no_same_permissions:
            options_.no_same_permissions = true;
            options_.exact_permissions = false;
            return;
        // Names: transforms
        case OptionId::transform:
        case OptionId::bsd_substitution: {
            if (options_.transforms == nullptr) {
                options_.transforms = std::make_shared<NameTransforms>();
            }
            std::string error;
            const bool added = spec.id == OptionId::transform
                                   ? options_.transforms->add_sed(value, &error)
                                   : options_.transforms->add_bsd(value, &error);
            if (!added) {
                messages_.say(Msg::bad_transform, value, error.c_str());
                messages_.fatal(Msg::usage);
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
            if (!options_.mode_change->parse(value)) refuse(Msg::bad_option_value, as_given);
            return;
        case OptionId::clamp_mtime:
            options_.clamp_mtime = true;
            return;
        // Archive formats
        case OptionId::format:
            if (!parse_archive_format(value, &options_.format)) {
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
        // More compressions
        case OptionId::lz4:
            options_.compression = Compression::lz4;
            return;
        case OptionId::lzip:
            options_.compression = Compression::lzip;
            return;
        case OptionId::lzma:
            options_.compression = Compression::lzma;
            return;
        case OptionId::lzop:
            // No encoder nor decoder of lzop is built in, and no program is run for it.
            messages_.fatal(Msg::format_not_built, compression_name(Compression::lzop));
        case OptionId::append:
            set_mode(RunMode::append);
            return;
        case OptionId::update:
            set_mode(RunMode::update);
            return;
        case OptionId::catenate:
            set_mode(RunMode::catenate);
            return;
        case OptionId::delete_members:
            set_mode(RunMode::delete_members);
            return;
        case OptionId::diff:
            set_mode(RunMode::diff);
            return;
        case OptionId::verify:
            options_.verify = true;
            return;
        case OptionId::label:
            // The label fills a header's name field, with its NUL.
            if (std::strlen(value) >= 100) refuse(Msg::bad_option_value, as_given);
            options_.has_label = true;
            options_.label = value;
            return;
        case OptionId::test_label:
            set_mode(RunMode::test_label);
            return;
        case OptionId::multi_volume:
            options_.multi_volume = true;
            return;
        case OptionId::tape_length:
            options_.tape_length = tape_length(value, as_given);
            return;
        case OptionId::file:
            // More archive names after the first: the volumes of a multi-volume archive.
            if (*value == '\0') refuse(Msg::bad_option_value, as_given);
            options_.volumes.emplace_back(value);
            return;
    }
}

// -X: the patterns of `file`, one a line, are --exclude patterns (empty lines are none).
void Parser::exclude_from(const char* file) {
    const bool from_stdin = std::strcmp(file, "-") == 0;
    const int fd = from_stdin ? 0 : platform_open_read(file);
    if (fd < 0) {
        messages_.report_last_error(Action::read_names, file);
        messages_.end_run();
    }
    NameList list(fd, '\n');
    std::string pattern;
    for (;;) {
        const int got = list.next(&pattern);
        if (got == 0) break;
        if (got < 0) {
            messages_.report_last_error(Action::read_names, file);
            messages_.end_run();
        }
        if (!pattern.empty()) options_.excludes.push_back(pattern);
    }
    // Only read from: closing cannot lose anything.
    if (!from_stdin) (void)platform_close(fd);
}

// -N DATE: a date, or (beginning with '/' or '.', or no date at all) a file whose
// modification time is taken.
void Parser::newer(const char* value, const char* as_given, bool mtime_only) {
    int64_t when = 0;
    const bool names_file = value[0] == '/' || value[0] == '.';
    if (names_file || !parse_date(value, &when)) {
        EntryStat stat;
        if (platform_stat(value, &stat) != 0) refuse(Msg::bad_option_value, as_given);
        when = stat.mtime;
    }
    options_.backup.has_newer = true;
    options_.backup.newer = when;
    options_.backup.newer_mtime_only = mtime_only;
}

// Takes the option at argv[*index] (and its value), moving *index past what it took.
// Returns false when the argument is no option.
bool Parser::option(int* index) {
    const char* arg = argv_[*index];
    if (arg[0] != '-' || arg[1] == '\0') return false;  // "-" names standard input
    for (const OptionSpec& spec : OPTIONS) {
        const std::size_t n = std::strlen(spec.name);
        if (std::strncmp(arg, spec.name, n) != 0) continue;
        const bool is_short = spec.name[1] != '-';
        const char* value = nullptr;
        if (arg[n] == '\0') {
            if (spec.takes_value) {
                if (*index + 1 >= argc_) refuse(Msg::option_needs_value, arg);
                value = argv_[++*index];
            }
        } else if (is_short && spec.takes_value) {
            value = arg + n;  // "-CDIR"
        } else if (arg[n] == '=' && spec.takes_value) {
            value = arg + n + 1;
        } else {
            continue;  // a longer option's name, or a value where none is taken
        }
        apply(spec, value != nullptr ? value : "", arg);
        ++*index;
        return true;
    }
    refuse(Msg::unknown_option, arg);
}

// Whether `arg`, before the letter word, is an option: a long one, or -C / -T with or
// without its value attached. Anything else that begins with '-' is the letter word.
bool is_leading_option(const char* arg) {
    if (arg[0] != '-') return false;
    if (arg[1] == '-') return arg[2] != '\0';
    return arg[1] == 'C' || arg[1] == 'T' || arg[1] == 'V' || arg[1] == 'X' || arg[1] == 'N' ||
           arg[1] == 's' || arg[1] == 'H' || (arg[1] == 'S' && arg[2] == '\0');
}

// Whether a multi-volume archive goes with `mode`: written by create, read whole.
bool takes_multi_volume(RunMode mode) {
    return mode == RunMode::create || mode == RunMode::extract || mode == RunMode::list ||
           mode == RunMode::diff;
}

// Whether an operation option (--delete, ...) stands among argv[from...], before any "--".
bool command_option_follows(int argc, const char* const* argv, int from) {
    for (int i = from; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        for (const OptionSpec& spec : OPTIONS) {
            const bool operation = spec.id == OptionId::append || spec.id == OptionId::update ||
                                   spec.id == OptionId::test_label ||
                                   spec.id == OptionId::catenate ||
                                   spec.id == OptionId::delete_members || spec.id == OptionId::diff;
            if (operation && std::strcmp(argv[i], spec.name) == 0) return true;
        }
    }
    return false;
}

RunOptions Parser::parse() {
    if (argc_ < 2) messages_.fatal(Msg::usage);
    // Options may also come before the letter word, as other tars take them.
    int i = 1;
    while (i < argc_ && is_leading_option(argv_[i]))
        option(&i);
    if (i == argc_) messages_.fatal(Msg::usage);
    letters(argv_[i]);
    // The command may also come as an option (--delete), before or after the letters.
    const bool command_in_letters = has_command_;
    if (command_in_letters) {
        check_mode_letters();
    } else if (!command_option_follows(argc_, argv_, i + 1)) {
        messages_.fatal(Msg::unknown_command);
    }

    // Every command needs an archive: without 'f' and its argument there is nothing to run.
    if (!has_f_ || i + 1 >= argc_) messages_.fatal(Msg::usage);
    options_.archive_name = argv_[i + 1];

    bool options_ended = false;  // after "--" every argument is an operand
    for (i += 2; i < argc_;) {
        const char* arg = argv_[i];
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
            ++i;
            continue;
        }
        if (!options_ended && option(&i)) continue;
        if (archives_objects(options_.mode) || options_.mode == RunMode::catenate) {
            options_.operands.push_back({false, arg});
        } else {
            options_.members.emplace_back(arg);
        }
        ++i;
    }
    if (!has_command_) messages_.fatal(Msg::unknown_command);
    if (options_.verify && options_.mode != RunMode::create) {
        messages_.say(Msg::letter_not_for_mode, 'W', mode_letter(options_.mode));
        messages_.fatal(Msg::usage);
    }
    if (!options_.volumes.empty() && !options_.multi_volume) refuse(Msg::bad_option_value, "-f");
    if (options_.multi_volume && !takes_multi_volume(options_.mode)) {
        messages_.say(Msg::letter_not_for_mode, 'M', mode_letter(options_.mode));
        messages_.fatal(Msg::usage);
    }
    // A label is written by create, checked by the modes that read the archive whole.
    const bool takes_label = options_.mode == RunMode::create ||
                             options_.mode == RunMode::extract || options_.mode == RunMode::list ||
                             options_.mode == RunMode::diff;
    if (options_.has_label && !takes_label) {
        messages_.say(Msg::letter_not_for_mode, 'V', mode_letter(options_.mode));
        messages_.fatal(Msg::usage);
    }
    if (!command_in_letters) {
        check_mode_letters();
        // Operands taken before the command was known are names to archive after all.
        if (archives_objects(options_.mode) || options_.mode == RunMode::catenate) {
            for (const std::string& member : options_.members)
                options_.operands.push_back({false, member});
            options_.members.clear();
        }
    }
    return options_;
}

// --help and --version answer wherever they stand, before anything is checked.
bool answers_at_once(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--help") == 0) {
            write_help();
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            write_version();
            return true;
        }
    }
    return false;
}

}  // namespace

RunOptions parse_command_line(int argc, const char* const* argv, Messages& messages) {
    Parser parser(argc, argv, messages);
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
    return run_command(options, messages);
}
