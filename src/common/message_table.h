// Every text the program writes on standard error, in one table. A text is a printf format
// with at most one conversion (%d for a number, %s for a name or reason); the manual page
// documents each of them.
#pragma once

// MESSAGE(identifier, text)
#define TAR_MESSAGE_TABLE(MESSAGE)                                                                \
    MESSAGE(usage,                                                                                \
            "usage: tar [-]{c|x|t}[LETTERS] [ARCHIVE] [OPTION...] [FILE | MEMBER]...\n"           \
            "Try '%s --help' for more information.\n")                                            \
    MESSAGE(unknown_command, "unknown command, expected [ctx]\n")                                 \
    MESSAGE(no_winsock, "no suitable winsock version found!\n")                                   \
    MESSAGE(chdir_failed, "chdir: %s: %s\n")                                                      \
    MESSAGE(open_failed, "open failed: %s: %s\n")                                                 \
    MESSAGE(connect_all_failed, "open failed: %s: no address took the connection\n")              \
    MESSAGE(unexpected_end_of_tar, "unexpected end of tar file\n")                                \
    MESSAGE(not_a_tar_file, "tar: this does not look like a tar file to me\n")                    \
    MESSAGE(pre_posix_warning, "tar: warning: pre-POSIX tar file!\n")                             \
    MESSAGE(invalid_gnu_header, "invalid GNU extension tar header\n")                             \
    MESSAGE(short_read, "short read: %s\n")                                                       \
    MESSAGE(short_read_in_record, "short read: %s\n")                                             \
    MESSAGE(file_name_too_long, "file name too long\n")                                           \
    MESSAGE(link_target_too_long, "link target too long\n")                                       \
    MESSAGE(short_write, "short write: %s: %s\n")                                                 \
    MESSAGE(inflate_error, "inflate error %d\n")                                                  \
    /* a gzip member's trailer (CRC-32 and size) does not match its data */                       \
    MESSAGE(gzip_check_mismatch, "gzip: the data's CRC does not match (damaged archive)\n")       \
    MESSAGE(unexpected_end_of_compressed, "unexpected end of compressed input\n")                 \
    MESSAGE(invalid_url, "invalid url syntax!\n")                                                 \
    MESSAGE(url_too_long, "url too long!\n")                                                      \
    MESSAGE(lookup_failed, "getaddrinfo failed!\n")                                               \
    MESSAGE(no_address, "could not resolve name in url\n")                                        \
    MESSAGE(connect_failed, "connect failed, error %d!\n")                                        \
    MESSAGE(read_error, "read error!\n")                                                          \
    MESSAGE(invalid_http_response, "invalid http response!\n")                                    \
    MESSAGE(http_error, "http error %d!\n")                                                       \
    MESSAGE(write_error, "write error!\n")                                                        \
    MESSAGE(short_write_in_record, "short write: %s: %s\n")                                       \
    MESSAGE(out_of_memory, "tar: out of memory\n")                                                \
    MESSAGE(unknown_letter, "tar: unknown letter '%c'\n")                                         \
    MESSAGE(letter_not_for_mode, "tar: '%c' does not go with '%c'\n")                             \
    MESSAGE(unknown_option, "tar: unknown option \"%s\"\n")                                       \
    MESSAGE(option_needs_value, "tar: option \"%s\" needs a value\n")                             \
    MESSAGE(bad_option_value, "tar: invalid value in \"%s\"\n")                                   \
    MESSAGE(not_found_in_archive, "tar: %s: Not found in archive\n")                              \
    /* URLs: ports, redirects and HTTPS */                                                        \
    MESSAGE(invalid_port, "invalid port in url!\n")                                               \
    MESSAGE(too_many_redirects, "too many redirects!\n")                                          \
    MESSAGE(bad_redirect, "redirect to an unsupported url!\n")                                    \
    MESSAGE(location_too_long, "redirect location too long!\n")                                   \
    MESSAGE(https_failed, "https failed: %s\n")                                                   \
    /* Network: time-outs, resumed downloads, credentials; %s names the host */                   \
    MESSAGE(connect_timed_out, "tar: %s: connection timed out (--timeout)\n")                     \
    MESSAGE(receive_timed_out, "tar: %s: no data received within the time-out (--timeout)\n")     \
    MESSAGE(resuming_download, "tar: %s: the connection broke; asking for the rest\n")            \
    MESSAGE(resume_refused, "tar: %s: the server did not send the rest of the same file\n")       \
    /* Ranged reading of a remote archive: hops over entries, parallel connections. */            \
    MESSAGE(remote_archive_changed,                                                               \
            "tar: %s: the archive changed on the server while it was read (%s %s, now %s)\n")     \
    MESSAGE(password_over_http,                                                                   \
            "tar: warning: the password for %s is sent unencrypted over http\n")                  \
    /* Ranged requests and the archive index */                                                   \
    MESSAGE(range_not_sent, "tar: %s: the server did not send the range asked for\n")             \
    MESSAGE(remote_file_changed, "tar: %s: the file changed on the server\n")                     \
    /* Create mode: operands, names and the walk. */                                              \
    MESSAGE(nothing_to_archive, "tar: nothing to archive (no FILE and no -T list)\n")             \
    MESSAGE(leading_parents_removed, "tar: removing leading \"../\" from archived names\n")       \
    MESSAGE(parent_inside_name, "tar: \"%s\": a \"..\" inside the name, not archived\n")          \
    MESSAGE(archive_not_archived, "tar: \"%s\" is the archive itself, not archived\n")            \
    MESSAGE(directory_loop, "tar: \"%s\": a directory inside itself, not walked again\n")         \
    MESSAGE(directory_replaced,                                                                   \
            "tar: \"%s\": directory replaced during the run, the rest of it not archived\n")      \
    /* Create mode: files that change while they are read */                                      \
    MESSAGE(file_shrank, "tar: %s: File shrank by %d bytes; padding with zeros\n")                \
    MESSAGE(file_changed, "tar: %s: file changed as we read it\n")                                \
    /* Backups: what selection leaves out, and --remove-files */                                  \
    MESSAGE(cache_tag_contents, "tar: %s/: contains a cache directory tag %s; %s\n")              \
    MESSAGE(other_file_system, "tar: %s/: file is on a different filesystem; not dumped\n")       \
    MESSAGE(xattrs_not_here, "tar: %s: extended attributes are not kept on this system\n")        \
    /* Backups: ACLs and SELinux labels */                                                        \
    MESSAGE(selinux_not_here, "tar: SELinux is not enabled here: labels not restored\n")          \
    MESSAGE(changed_not_removed, "tar: %s: changed after it was archived; not removed\n")         \
    MESSAGE(file_read_failed, "tar: %s: Read error at byte %d: %s; padding with zeros\n")         \
    /* headers, extended headers and sparse maps that are damaged */                              \
    MESSAGE(bad_checksum, "tar: a header block has a wrong checksum\n")                           \
    MESSAGE(impossible_mode, "tar: a header block has an impossible mode\n")                      \
    MESSAGE(impossible_size, "tar: a header block has an impossible size\n")                      \
    MESSAGE(skipping_to_next_header, "tar: Skipping to next header\n")                            \
    MESSAGE(pax_damaged, "tar: damaged pax extended header\n")                                    \
    MESSAGE(pax_too_large, "tar: pax extended header larger than 1 MiB\n")                        \
    MESSAGE(sparse_damaged, "tar: damaged sparse file map\n")                                     \
    /* The decoders of bzip2, xz and zstd input; %s names the format or a limit. */               \
    MESSAGE(codec_out_of_memory, "%s: out of memory\n")                                           \
    MESSAGE(bzip2_data_error, "bzip2: data integrity error\n")                                    \
    MESSAGE(xz_data_error, "xz: compressed data is corrupt\n")                                    \
    MESSAGE(xz_unsupported_options, "xz: unsupported options\n")                                  \
    MESSAGE(xz_unsupported_check, "xz: unsupported type of integrity check\n")                    \
    MESSAGE(xz_memory_limit, "xz: the stream needs more memory than the limit of %s\n")           \
    MESSAGE(zstd_error, "zstd: %s\n")                                                             \
    MESSAGE(format_not_built, "tar: %s compression is not built into this program\n")             \
    MESSAGE(zstd_window_limit, "zstd: the frame's window is larger than the limit of %s\n")       \
    /* Codec libraries: the format, the library's file name, the function it lacks */             \
    MESSAGE(codec_library_missing, "%s: %s cannot be loaded\n")                                   \
    MESSAGE(codec_function_missing, "%s: %s has no function %s\n")                                \
    /* lz4, lzip, lzma-alone and .Z input; inputs that are no tar; suffixes not written */        \
    MESSAGE(lz4_error, "lz4: %s\n")                                                               \
    MESSAGE(lzip_error, "lzip: %s\n")                                                             \
    MESSAGE(lzma_data_error, "lzma: compressed data is corrupt\n")                                \
    MESSAGE(lzma_memory_limit, "lzma: the stream needs more memory than the limit of %s\n")       \
    MESSAGE(compress_error, "compress: %s\n")                                                     \
    MESSAGE(not_tar_input, "tar: this is not a tar archive: %s\n")                                \
    MESSAGE(format_read_only, "tar: %s compression is read, not written\n")                       \
    /* zip archives: %s names the member, then a method */                                        \
    MESSAGE(zip_damaged, "tar: %s: damaged zip archive\n")                                        \
    MESSAGE(zip_crc_mismatch, "tar: %s: zip member's CRC does not match (damaged archive)\n")     \
    MESSAGE(zip_encrypted, "tar: %s: encrypted zip member, not read\n")                           \
    MESSAGE(zip_method, "tar: %s: zip compression method %s is not supported\n")                  \
    MESSAGE(zip_member_too_large,                                                                 \
            "tar: %s: zip member of unknown size over 64 MiB in a stream"                         \
            " (read the archive as a file)\n")                                                    \
    /* Operations on an archive that exists: append, update, concatenate, delete, compare */      \
    MESSAGE(update_compressed, "tar: cannot update compressed archives\n")                        \
    MESSAGE(update_stream, "tar: cannot update an archive on standard input or at a URL\n")       \
    MESSAGE(update_not_regular, "tar: %s: not a regular file, cannot be changed in place\n")      \
    MESSAGE(catenate_compressed, "tar: %s: cannot concatenate a compressed archive\n")            \
    MESSAGE(catenate_stream, "tar: %s: cannot concatenate standard input or a URL\n")             \
    /* Compare (d): the differences, on standard output, and what cannot be looked at */          \
    MESSAGE(diff_cannot_stat, "tar: %s: Warning: Cannot stat: %s\n")                              \
    MESSAGE(diff_cannot_open, "tar: %s: Cannot open: %s\n")                                       \
    MESSAGE(diff_cannot_read_link, "tar: %s: Cannot readlink: %s\n")                              \
    MESSAGE(diff_file_type, "%s: File type differs\n")                                            \
    MESSAGE(diff_mode, "%s: Mode differs\n")                                                      \
    MESSAGE(diff_uid, "%s: Uid differs\n")                                                        \
    MESSAGE(diff_gid, "%s: Gid differs\n")                                                        \
    MESSAGE(diff_mod_time, "%s: Mod time differs\n")                                              \
    MESSAGE(diff_size, "%s: Size differs\n")                                                      \
    MESSAGE(diff_contents, "%s: Contents differ\n")                                               \
    MESSAGE(diff_symlink, "%s: Symlink differs\n")                                                \
    MESSAGE(diff_not_linked, "%s: Not linked to %s\n")                                            \
    MESSAGE(diff_device, "%s: Device number differs\n")                                           \
    /* Create mode with --seekable: %s names the compression */                                   \
    MESSAGE(seekable_not_for_format,                                                              \
            "tar: --seekable needs gzip, xz or zstd compression (or none), not %s\n")             \
    MESSAGE(seekable_program, "tar: --seekable cannot be made through a compression program\n")   \
    /* Create mode with W */                                                                      \
    MESSAGE(verify_compressed, "tar: cannot verify compressed archives\n")                        \
    MESSAGE(verify_stdout, "tar: cannot verify an archive written to standard output\n")          \
    MESSAGE(label_missing, "tar: Archive not labeled to match '%s'\n")                            \
    MESSAGE(label_mismatch, "tar: Volume '%s' does not match '%s'\n")                             \
    MESSAGE(verify_change_dir, "tar: cannot verify an archive with -C after the first name\n")    \
    MESSAGE(volume_names_used_up, "tar: no archive name for volume %d (give one more -f)\n")      \
    MESSAGE(volume_prompt, "Prepare volume #%d for '%s' and hit return: ")                        \
    MESSAGE(volume_prompt_help,                                                                   \
            " n NAME  give a new file name for the next volume\n q  give up\n y or newline  "     \
            "continue\n")                                                                         \
    MESSAGE(volume_out_of_order, "tar: %s does not continue %s: volumes out of order?\n")         \
    MESSAGE(continued_not_extracted,                                                              \
            "tar: %s: Cannot extract -- file is continued from another volume\n")                 \
    MESSAGE(multi_volume_compressed, "tar: cannot use multi-volume compressed archives\n")        \
    MESSAGE(multi_volume_stream, "tar: a multi-volume archive needs files, not \"-\" or a URL\n") \
    MESSAGE(bad_transform, "tar: invalid transform expression \"%s\": %s\n")                      \
    MESSAGE(kept_newer_file, "tar: Current \"%s\" is newer or same age\n")                        \
    MESSAGE(name_too_long_for_format,                                                             \
            "tar: \"%s\": name too long for the archive's format, not archived\n")                \
    MESSAGE(link_too_long_for_format,                                                             \
            "tar: \"%s\": link target too long for the archive's format, not archived\n")         \
    MESSAGE(number_too_large_for_format,                                                          \
            "tar: \"%s\": size, id or time too large for the archive's format, not archived\n")   \
    MESSAGE(name_substituted, "%s\n")                                                             \
    MESSAGE(leading_root_removed, "tar: Removing leading '/' from member names\n")                \
    MESSAGE(two_operations, "tar: two operations given: \"%s\" and \"%s\"\n")                     \
    MESSAGE(two_compressions, "tar: two compressions given: \"%s\" and \"%s\"\n")                 \
    MESSAGE(suffix_conflict, "tar: \"%s\" is not the compression that \"%s\" calls for\n")        \
    MESSAGE(option_not_for_mode, "tar: \"%s\" does not go with '%s'\n")                           \
    MESSAGE(level_without_compression, "tar: \"%s\" without a compression\n")                     \
    MESSAGE(ambiguous_option, "tar: option \"%s\" is ambiguous; possibilities:%s\n")              \
    MESSAGE(terminal_archive_write,                                                               \
            "tar: refusing to write archive contents to terminal (missing -f option?)\n")         \
    MESSAGE(terminal_archive_read,                                                                \
            "tar: refusing to read archive contents from terminal (missing -f option?)\n")        \
    MESSAGE(bad_tar_options, "tar: TAR_OPTIONS: a quote is not closed\n")                         \
    MESSAGE(totals_written, "Total bytes written: %s\n")                                          \
    MESSAGE(totals_read, "Total bytes read: %s\n")                                                \
    MESSAGE(program_not_started, "tar: %s: cannot run: %s\n")                                     \
    MESSAGE(program_failed, "tar: %s: exited with status %d\n")                                   \
    MESSAGE(program_killed, "tar: %s: ended by signal %d\n")                                      \
    MESSAGE(program_needs_file, "tar: %s: a compression program reads files only\n")              \
    MESSAGE(no_top_level, "tar: %s: no top-level directory name to take from it\n")               \
    MESSAGE(checkpoint_read, "tar: Read checkpoint %d\n")                                         \
    MESSAGE(checkpoint_write, "tar: Write checkpoint %d\n")                                       \
    MESSAGE(checkpoint_echo, "tar: %s\n")                                                         \
    MESSAGE(checkpoint_ttyout, "%s")                                                              \
    MESSAGE(checkpoint_dot, ".")                                                                  \
    MESSAGE(checkpoint_bell, "\a")                                                                \
    /* Incremental dumps: snapshot files and dumpdirs */                                          \
    MESSAGE(bad_snapshot, "tar: %s: not a snapshot file of format 2\n")                           \
    MESSAGE(bad_dumpdir, "tar: %s: malformed dumpdir\n")                                          \
    MESSAGE(deleting_unlisted, "tar: Deleting %s\n")                                              \
    MESSAGE(renaming_directory, "tar: Renaming %s to %s\n")                                       \
    MESSAGE(reason_parent_component, "a \"..\" component")                                        \
    MESSAGE(reason_link_outside, "a symbolic link on the way leads outside")                      \
    /* Signals that stop the run: the file whose data was being written */                        \
    MESSAGE(extraction_interrupted, "tar: %s: extraction interrupted, file incomplete\n")         \
    /* -R: what messages about the archive's blocks begin with */                                 \
    MESSAGE(block_prefix, "block %d: ")

// The actions of reports: Could not <action> "<path>": <reason>. Some end with a blank,
// which shows as a second blank before the quote.
// ACTION(identifier, text)
#define TAR_ACTION_TABLE(ACTION)                             \
    ACTION(extract, "extract")                               \
    ACTION(delete_file, "delete file")                       \
    ACTION(create_link, "create link")                       \
    ACTION(create_symlink, "create symlink")                 \
    ACTION(make_node, "mknod")                               \
    ACTION(create_directory, "create directory")             \
    ACTION(create_file, "create file")                       \
    ACTION(set_times, "set utime of ")                       \
    ACTION(stat, "stat")                                     \
    ACTION(open_file, "open file")                           \
    ACTION(open_directory, "open directory")                 \
    ACTION(read_link, "readlink ")                           \
    ACTION(allocate_memory, "allocate memory ")              \
    ACTION(archive_socket, "write socket to tape archive: ") \
    ACTION(create_archive, "create archive")                 \
    /* Create mode: -T lists. */                             \
    ACTION(read_names, "read names from")                    \
    /* extraction: permission bits */                        \
    ACTION(set_mode, "chmod")                                \
    /* extraction: owners */                                 \
    ACTION(set_owner, "chown")                               \
    /* extended attributes */                                \
    ACTION(set_xattr, "setxattr")                            \
    ACTION(read_xattrs, "read extended attributes of")       \
    /* incremental dumps */                                  \
    ACTION(read_snapshot, "read snapshot file")              \
    ACTION(write_snapshot, "write snapshot file")            \
    ACTION(rename_directory, "rename directory")             \
    /* ACLs */                                               \
    ACTION(set_acl, "setfacl")                               \
    ACTION(read_acl, "read ACLs of")
