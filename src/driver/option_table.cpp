#include "driver/option_table.h"

namespace {

using V = ValueKind;
using O = OptionId;

// GNU tar's names and letters, with this program's own options among them. A long name may
// be given by any prefix that no other name of another meaning shares.
constexpr OptionRow ROWS[] = {
    // Operations.
    {"create", 'c', V::none, O::operation, FOR_ALL, RunMode::create},
    {"extract", 'x', V::none, O::operation, FOR_ALL, RunMode::extract},
    {"get", '\0', V::none, O::operation, FOR_ALL, RunMode::extract},
    {"list", 't', V::none, O::operation, FOR_ALL, RunMode::list},
    // Operations on an archive that exists.
    {"append", 'r', V::none, O::operation, FOR_ALL, RunMode::append},
    {"update", 'u', V::none, O::operation, FOR_ALL, RunMode::update},
    {"catenate", 'A', V::none, O::operation, FOR_ALL, RunMode::catenate},
    {"concatenate", '\0', V::none, O::operation, FOR_ALL, RunMode::catenate},
    {"delete", '\0', V::none, O::operation, FOR_ALL, RunMode::delete_members},
    {"diff", 'd', V::none, O::operation, FOR_ALL, RunMode::diff},
    {"compare", '\0', V::none, O::operation, FOR_ALL, RunMode::diff},
    {"test-label", '\0', V::none, O::operation, FOR_ALL, RunMode::test_label},
    {"verify", 'W', V::none, O::verify, mode_bit(RunMode::create)},
    // A label is written by create, checked by the modes that read the archive whole.
    {"label", 'V', V::required, O::label,
     mode_bit(RunMode::create) | FOR_EXTRACT | mode_bit(RunMode::list) | mode_bit(RunMode::diff)},
    {"volume", '\0', V::required, O::label,
     mode_bit(RunMode::create) | FOR_EXTRACT | mode_bit(RunMode::list) | mode_bit(RunMode::diff)},
    // Answered at once.
    {"help", '\0', V::none, O::help, FOR_ALL},
    {"usage", '\0', V::none, O::usage, FOR_ALL},
    {"show-defaults", '\0', V::none, O::show_defaults, FOR_ALL},
    {"version", '\0', V::none, O::version, FOR_ALL},
    // The archive, the directory, what is said.
    {"file", 'f', V::required, O::file, FOR_ALL},
    {"verbose", 'v', V::none, O::verbose, FOR_ALL},
    {"directory", 'C', V::required, O::change_dir, FOR_ALL},
    {"no-progress", '\0', V::none, O::no_progress, FOR_ALL},
    {"cacert", '\0', V::required, O::ca_file, FOR_READ},
    {"threads", '\0', V::required, O::threads, FOR_ALL},
    // Compression.
    {"use-compress-program", 'I', V::required, O::compress_program, FOR_ALL},
    {"gzip", 'z', V::none, O::gzip, FOR_ALL},
    {"gunzip", '\0', V::none, O::gzip, FOR_ALL},
    {"ungzip", '\0', V::none, O::gzip, FOR_ALL},
    {"bzip2", 'j', V::none, O::bzip2, FOR_ALL},
    {"xz", 'J', V::none, O::xz, FOR_ALL},
    {"zstd", '\0', V::none, O::zstd, FOR_ALL},
    {"auto-compress", 'a', V::none, O::auto_compress, FOR_ALL},
    {"level", '\0', V::required, O::level, FOR_CREATE},
    // Names: operands, lists, exclusions, matching.
    {"files-from", 'T', V::required, O::files_from, FOR_ALL},
    {"null", '\0', V::none, O::null_separated, FOR_ALL},
    {"no-null", '\0', V::none, O::no_null, FOR_ALL},
    {"verbatim-files-from", '\0', V::none, O::verbatim_files_from, FOR_ALL},
    {"exclude", '\0', V::required, O::exclude, FOR_ALL},
    {"wildcards", '\0', V::none, O::wildcards, FOR_ALL},
    {"no-wildcards", '\0', V::none, O::no_wildcards, FOR_ALL},
    {"anchored", '\0', V::none, O::anchored, FOR_ALL},
    {"no-anchored", '\0', V::none, O::no_anchored, FOR_ALL},
    {"ignore-case", '\0', V::none, O::ignore_case, FOR_ALL},
    {"no-ignore-case", '\0', V::none, O::no_ignore_case, FOR_ALL},
    {"wildcards-match-slash", '\0', V::none, O::wildcards_match_slash, FOR_ALL},
    {"no-wildcards-match-slash", '\0', V::none, O::no_wildcards_match_slash, FOR_ALL},
    {"occurrence", '\0', V::optional, O::occurrence, FOR_READ},
    {"strip-components", '\0', V::required, O::strip_components, FOR_READ},
    // Create mode.
    {"dereference", 'h', V::none, O::dereference, FOR_CREATE},
    {"sort", '\0', V::required, O::sort, FOR_CREATE},
    {"mtime", '\0', V::required, O::mtime, FOR_CREATE},
    {"owner", '\0', V::required, O::owner, FOR_CREATE},
    {"group", '\0', V::required, O::group, FOR_CREATE},
    {"numeric-owner", '\0', V::none, O::numeric_owner, FOR_ALL},
    // Extraction.
    {"keep-old-files", 'k', V::none, O::keep_old_files, FOR_EXTRACT},
    {"touch", 'm', V::none, O::keep_file_times, FOR_EXTRACT},
    // Taken by every operation, as GNU tar takes them (backup scripts run "tar cpf"); only
    // extraction has permissions to restore.
    {"preserve-permissions", 'p', V::none, O::exact_permissions, FOR_ALL},
    {"same-permissions", '\0', V::none, O::exact_permissions, FOR_ALL},
    {"no-same-permissions", '\0', V::none, O::no_exact_permissions, FOR_ALL},
    {nullptr, 'o', V::none, O::no_same_owner, FOR_EXTRACT},
    {"to-stdout", 'O', V::none, O::to_stdout, FOR_EXTRACT},
    {"unlink-first", 'U', V::none, O::unlink_first, FOR_EXTRACT},
    {"to-command", '\0', V::required, O::to_command, FOR_EXTRACT},
    {"one-top-level", '\0', V::optional, O::one_top_level, FOR_EXTRACT},
    {"same-order", '\0', V::none, O::same_order, FOR_READ},
    {"preserve-order", '\0', V::none, O::same_order, FOR_READ},
    // Listing.
    {"full-time", '\0', V::none, O::full_time, FOR_READ},
    {"utc", '\0', V::none, O::utc, FOR_READ},
    {"quoting-style", '\0', V::required, O::quoting_style, FOR_ALL},
    // Records.
    {"blocking-factor", 'b', V::required, O::blocking_factor, FOR_ALL},
    {"record-size", '\0', V::required, O::record_size, FOR_ALL},
    {"ignore-zeros", 'i', V::none, O::ignore_zeros, FOR_READ},
    {"read-full-records", 'B', V::none, O::read_full_records, FOR_READ},
    // Totals, checkpoints, the index.
    {"totals", '\0', V::optional, O::totals, FOR_ALL},
    {"checkpoint", '\0', V::optional, O::checkpoint, FOR_ALL},
    {"checkpoint-action", '\0', V::required, O::checkpoint_action, FOR_ALL},
    {"index-file", '\0', V::required, O::index_file, FOR_ALL},
    // Backups: selection, removal and warnings
    {"one-file-system", '\0', V::none, O::one_file_system, FOR_CREATE},
    {"no-recursion", '\0', V::none, O::no_recursion, FOR_ALL},
    {"recursion", '\0', V::none, O::recursion, FOR_ALL},
    {"exclude-vcs", '\0', V::none, O::exclude_vcs, FOR_ALL},
    {"exclude-caches", '\0', V::none, O::exclude_caches, FOR_CREATE},
    {"exclude-caches-under", '\0', V::none, O::exclude_caches_under, FOR_CREATE},
    {"exclude-caches-all", '\0', V::none, O::exclude_caches_all, FOR_CREATE},
    {"exclude-tag", '\0', V::required, O::exclude_tag, FOR_CREATE},
    {"exclude-tag-under", '\0', V::required, O::exclude_tag_under, FOR_CREATE},
    {"exclude-tag-all", '\0', V::required, O::exclude_tag_all, FOR_CREATE},
    {"exclude-from", 'X', V::required, O::exclude_from, FOR_ALL},
    {"newer", 'N', V::required, O::newer, FOR_CREATE},
    {"after-date", '\0', V::required, O::newer, FOR_CREATE},
    {"newer-mtime", '\0', V::required, O::newer_mtime, FOR_CREATE},
    {"remove-files", '\0', V::none, O::remove_files, FOR_CREATE},
    {"ignore-failed-read", '\0', V::none, O::ignore_failed_read, FOR_CREATE},
    {"warning", '\0', V::required, O::warning, FOR_ALL},
    {"sparse", 'S', V::none, O::sparse, FOR_ALL},
    {"xattrs", '\0', V::none, O::xattrs, FOR_ALL},
    {"no-xattrs", '\0', V::none, O::no_xattrs, FOR_ALL},
    {"xattrs-include", '\0', V::required, O::xattrs_include, FOR_ALL},
    {"xattrs-exclude", '\0', V::required, O::xattrs_exclude, FOR_ALL},
    // Backups: ACLs, SELinux labels, pax sparse versions, version-control ignore files
    {"acls", '\0', V::none, O::acls, FOR_ALL},
    {"no-acls", '\0', V::none, O::no_acls, FOR_ALL},
    {"selinux", '\0', V::none, O::selinux, FOR_ALL},
    {"no-selinux", '\0', V::none, O::no_selinux, FOR_ALL},
    {"sparse-version", '\0', V::required, O::sparse_version, FOR_ALL},
    {"exclude-vcs-ignores", '\0', V::none, O::exclude_vcs_ignores, FOR_CREATE},
    // Backups: owners restored
    {"same-owner", '\0', V::none, O::same_owner, FOR_EXTRACT},
    {"no-same-owner", '\0', V::none, O::no_same_owner, FOR_EXTRACT},
    // Names: transforms (create, extract, list) and absolute names.
    {"transform", '\0', V::required, O::transform, FOR_ALL},
    {"xform", '\0', V::required, O::transform, FOR_ALL},
    {nullptr, 's', V::required, O::bsd_substitution, FOR_ALL},
    {"show-transformed-names", '\0', V::none, O::show_transformed_names, FOR_ALL},
    {"show-stored-names", '\0', V::none, O::show_transformed_names, FOR_ALL},
    {"absolute-names", 'P', V::none, O::absolute_names, FOR_ALL},
    // Stored modes and times, archive formats (what is written).
    {"mode", '\0', V::required, O::mode_change, FOR_CREATE},
    {"clamp-mtime", '\0', V::none, O::clamp_mtime, FOR_CREATE},
    {"format", 'H', V::required, O::format, FOR_CREATE},
    {"pax-option", '\0', V::required, O::pax_option, FOR_CREATE},
    // What extraction does with what is there.
    {"overwrite", '\0', V::none, O::overwrite, FOR_EXTRACT},
    {"overwrite-dir", '\0', V::none, O::overwrite_dir, FOR_EXTRACT},
    {"no-overwrite-dir", '\0', V::none, O::no_overwrite_dir, FOR_EXTRACT},
    {"skip-old-files", '\0', V::none, O::skip_old_files, FOR_EXTRACT},
    {"keep-newer-files", '\0', V::none, O::keep_newer_files, FOR_EXTRACT},
    {"delay-directory-restore", '\0', V::none, O::delay_directory_restore, FOR_EXTRACT},
    {"no-delay-directory-restore", '\0', V::none, O::delay_directory_restore, FOR_EXTRACT},
    {"keep-directory-symlink", '\0', V::none, O::keep_directory_symlink, FOR_EXTRACT},
    {"recursive-unlink", '\0', V::none, O::recursive_unlink, FOR_EXTRACT},
    // Multiple volumes: written by create, read whole.
    {"multi-volume", 'M', V::none, O::multi_volume,
     mode_bit(RunMode::create) | FOR_EXTRACT | mode_bit(RunMode::list) | mode_bit(RunMode::diff)},
    {"tape-length", 'L', V::required, O::tape_length, FOR_ALL},
    // Network.
    {"timeout", '\0', V::required, O::network_timeout, FOR_READ},
    {"connections", '\0', V::required, O::connections, FOR_READ},
    // Compression.
    {"memory-limit", '\0', V::required, O::memory_limit, FOR_ALL},
    // Seekable compressed archives: independent frames at entry boundaries.
    {"seekable", '\0', V::optional, O::seekable, FOR_CREATE},
    // More compressions: lz4, lzip, lzma-alone, and lzop (not built in)
    {"lz4", '\0', V::none, O::lz4, FOR_ALL},
    {"lzip", '\0', V::none, O::lzip, FOR_ALL},
    {"lzma", '\0', V::none, O::lzma, FOR_ALL},
    {"lzop", '\0', V::none, O::lzop, FOR_ALL},
    // Multiple volumes: the script at each volume's end, the file of the volume number.
    {"info-script", 'F', V::required, O::volume_script, FOR_ALL},
    {"new-volume-script", '\0', V::required, O::volume_script, FOR_ALL},
    {"volno-file", '\0', V::required, O::volno_file, FOR_ALL},
    // Block numbers in listings and in messages about the archive's blocks.
    {"block-number", 'R', V::none, O::block_number, FOR_ALL},
    // Incremental dumps: a snapshot file (-g) or none (-G); extraction reads the dumpdirs.
    {"listed-incremental", 'g', V::required, O::listed_incremental,
     mode_bit(RunMode::create) | FOR_READ},
    {"incremental", 'G', V::none, O::incremental, mode_bit(RunMode::create) | FOR_READ},
};

}  // namespace

const OptionRow* option_rows(std::size_t* count) {
    *count = sizeof ROWS / sizeof ROWS[0];
    return ROWS;
}

const OptionRow* option_by_letter(char letter) {
    for (const OptionRow& row : ROWS) {
        if (row.letter == letter && letter != '\0') return &row;
    }
    return nullptr;
}

std::string operation_name(RunMode mode) {
    // The row with a letter first: the letter is what users know it by.
    const OptionRow* named = nullptr;
    for (const OptionRow& row : ROWS) {
        if (row.id != OptionId::operation || row.operation != mode) continue;
        if (row.letter != '\0') return std::string(1, row.letter);
        if (named == nullptr) named = &row;
    }
    return named != nullptr ? std::string("--") + named->name : std::string();
}
