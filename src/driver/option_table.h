// The options and operations of the command line, one row each: long name, letter, value,
// what it sets and the operations it goes with.
#pragma once

#include <cstddef>
#include <string>

#include "driver/run_options.h"

/// What an option sets; the parser acts on it.
enum class OptionId {
    operation,  // the row's `operation`
    help,
    usage,
    show_defaults,
    version,
    file,
    verbose,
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
    no_null,
    verbatim_files_from,
    sort,
    mtime,
    owner,
    group,
    numeric_owner,
    keep_old_files,
    keep_file_times,
    exact_permissions,
    no_exact_permissions,
    no_owner_change,
    to_stdout,
    dereference,
    unlink_first,
    // Matching of member operands and --exclude patterns, for the names after them.
    wildcards,
    no_wildcards,
    anchored,
    no_anchored,
    ignore_case,
    no_ignore_case,
    wildcards_match_slash,
    no_wildcards_match_slash,
    occurrence,
    // Listing.
    full_time,
    utc,
    quoting_style,
    // Records.
    blocking_factor,
    record_size,
    ignore_zeros,
    read_full_records,
    same_order,
    // Totals, checkpoints and the index.
    totals,
    checkpoint,
    checkpoint_action,
    index_file,
    // Extraction to programs and below a directory.
    to_command,
    one_top_level,
    // Operations on an archive that exists.
    verify,
    label,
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
    // Backups: ACLs, SELinux labels, pax sparse versions, version-control ignore files
    acls,
    no_acls,
    selinux,
    no_selinux,
    sparse_version,
    exclude_vcs_ignores,
    // Backups: owners restored
    same_owner,
    no_same_owner,
    // Names: transforms and absolute names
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
    // Multiple volumes
    multi_volume,
    tape_length,
    // Network.
    network_timeout,
    connections,
    // Compression.
    memory_limit,
    // Seekable compressed archives
    seekable,
    // More compressions: lz4, lzip, lzma-alone, and lzop (not built in)
    lz4,
    lzip,
    lzma,
    lzop,
    // Multiple volumes: scripts and the volume number's file
    volume_script,
    volno_file,
    // Block numbers in listings
    block_number,
    // Incremental dumps: snapshot files and dumpdirs
    listed_incremental,
    incremental,
};

/// How an option takes its value.
enum class ValueKind {
    none,      // no value
    required,  // "--name=V", "--name V", "-xV", "-x V"
    optional,  // "--name=V" or nothing; a letter's value only attached ("-xV")
};

/// Bits of the operations an option goes with.
constexpr unsigned mode_bit(RunMode mode) {
    return 1u << static_cast<unsigned>(mode);
}
// Adding to an archive takes create's options, reading one without extracting list's.
inline constexpr unsigned FOR_CREATE = mode_bit(RunMode::create) | mode_bit(RunMode::append) |
                                       mode_bit(RunMode::update) | mode_bit(RunMode::catenate);
inline constexpr unsigned FOR_EXTRACT = mode_bit(RunMode::extract);
inline constexpr unsigned FOR_LIST = mode_bit(RunMode::list) | mode_bit(RunMode::delete_members) |
                                     mode_bit(RunMode::diff) | mode_bit(RunMode::test_label);
inline constexpr unsigned FOR_READ = FOR_EXTRACT | FOR_LIST;  // operations that read names
inline constexpr unsigned FOR_ALL = ~0u;

struct OptionRow {
    const char* name;  // the long name without "--", nullptr for a letter alone
    char letter;       // '\0' for a long name alone
    ValueKind value;
    OptionId id;
    unsigned modes;                     // the operations it goes with
    RunMode operation = RunMode::list;  // OptionId::operation: the operation it chooses
};

/// Every row: pointer to the first, and the count.
const OptionRow* option_rows(std::size_t* count);

/// The row of `letter`, or nullptr.
const OptionRow* option_by_letter(char letter);

/// The text an operation is named by in messages: its letter, else its long name.
std::string operation_name(RunMode mode);
