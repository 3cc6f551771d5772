// Every text the program writes on standard error, in one table. A text is a printf format
// with at most one conversion (%d for a number, %s for a name or reason); the manual page
// documents each of them.
#pragma once

// MESSAGE(identifier, text)
#define TAR_MESSAGE_TABLE(MESSAGE)                                                              \
    MESSAGE(usage, "usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n")   \
    MESSAGE(unknown_command, "unknown command, expected [ctx]\n")                               \
    MESSAGE(no_winsock, "no suitable winsock version found!\n")                                 \
    MESSAGE(chdir_failed, "chdir")                                                              \
    MESSAGE(open_failed, "open failed!\n")                                                      \
    MESSAGE(unexpected_end_of_tar, "unexpected end of tar file\n")                              \
    MESSAGE(not_a_tar_file, "tar: this does not look like a tar file to me\n")                  \
    MESSAGE(pre_posix_warning, "tar: warning: pre-POSIX tar file!\n")                           \
    MESSAGE(invalid_gnu_header, "invalid GNU extension tar header\n")                           \
    MESSAGE(short_read, "short read\n")                                                         \
    MESSAGE(short_read_in_record, "short read")                                                 \
    MESSAGE(file_name_too_long, "file name too long")                                           \
    MESSAGE(link_target_too_long, "link target too long")                                       \
    MESSAGE(short_write, "short write\n")                                                       \
    MESSAGE(inflate_error, "inflate error %d\n")                                                \
    MESSAGE(unexpected_end_of_compressed, "unexpected end of compressed input\n")               \
    MESSAGE(invalid_url, "invalid url syntax!\n")                                               \
    MESSAGE(url_too_long, "url too long!\n")                                                    \
    MESSAGE(lookup_failed, "getaddrinfo failed!\n")                                             \
    MESSAGE(no_address, "could not resolve name in url\n")                                      \
    MESSAGE(connect_failed, "connect failed, error %d!\n")                                      \
    MESSAGE(read_error, "read error!\n")                                                        \
    MESSAGE(invalid_http_response, "invalid http response!\n")                                  \
    MESSAGE(http_error, "http error %d!\n")                                                     \
    MESSAGE(write_error, "write error!\n")                                                      \
    MESSAGE(short_write_in_record, "short write")                                               \
    MESSAGE(early_eof, "early eof!\n")                                                          \
    MESSAGE(compression_not_supported, "compression not supported on win32!\n")                 \
    /* The decoders of bzip2, xz and zstd input; %s names the format or a limit. */             \
    MESSAGE(codec_out_of_memory, "%s: out of memory\n")                                         \
    MESSAGE(bzip2_data_error, "bzip2: data integrity error\n")                                  \
    MESSAGE(xz_data_error, "xz: compressed data is corrupt\n")                                  \
    MESSAGE(xz_unsupported_options, "xz: unsupported options\n")                                \
    MESSAGE(xz_unsupported_check, "xz: unsupported type of integrity check\n")                  \
    MESSAGE(xz_memory_limit, "xz: the stream needs more memory than the limit of %s\n")         \
    MESSAGE(zstd_error, "zstd: %s\n")                                                           \
    MESSAGE(zstd_window_limit, "zstd: the frame's window is larger than the limit of %s\n")

// The actions of reports: Could not <action> "<path>": <reason>. Some end with a blank,
// which shows as a second blank before the quote.
// ACTION(identifier, text)
#define TAR_ACTION_TABLE(ACTION)                                  \
    ACTION(extract, "extract")                                    \
    ACTION(delete_file, "delete file")                            \
    ACTION(create_link, "create link")                            \
    ACTION(create_symlink, "create symlink")                      \
    ACTION(make_node, "mknod")                                    \
    ACTION(create_directory, "create directory")                  \
    ACTION(create_file, "create file")                            \
    ACTION(set_times, "set utime of ")                            \
    ACTION(stat, "stat")                                          \
    ACTION(open_file, "open file")                                \
    ACTION(open_directory, "open directory")                      \
    ACTION(read_link, "readlink ")                                \
    ACTION(allocate_memory, "allocate memory ")                   \
    ACTION(archive_socket, "write socket to tape archive: ")      \
    ACTION(create_archive, "create archive")
