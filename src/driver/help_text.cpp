#include "driver/help_text.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

#ifndef TAR_VERSION
#define TAR_VERSION "unknown"
#endif
#ifndef TAR_INSTALLED_NAME
#define TAR_INSTALLED_NAME "tar"
#endif

namespace {

constexpr char HELP[] =
    "usage: tar c[vzjJaIh]f ARCHIVE [options] [-C DIR] FILE...\n"
    "       tar x[vzjJaIUkmpoO]f ARCHIVE [options] [MEMBER...]\n"
    "       tar t[vzjJaI]f ARCHIVE [options] [MEMBER...]\n"
    "       tar r|u[vh]f ARCHIVE [options] FILE...;  tar Af ARCHIVE ARCHIVE...\n"
    "       tar --delete -f ARCHIVE MEMBER...;  tar d[v]f ARCHIVE [MEMBER...]\n"
    "\n"
    "The first argument is one word of letters (a leading '-' is allowed): exactly one\n"
    "command and any modifiers, in any order. ARCHIVE is a file, '-' for standard input\n"
    "or output, or an http:// or https:// URL (read modes).\n"
    "\n"
    "Commands:\n"
    "  c  create an archive of the FILEs (directories with everything below them)\n"
    "  x  extract the archive, or only the MEMBERs named\n"
    "  t  list the archive, or only the MEMBERs named\n"
    "  r  append the FILEs after the last entry of a plain archive file\n"
    "  u  append only the FILEs newer than their entries in the archive\n"
    "  A  append the entries of the archives named\n"
    "  d  compare the archive with the files, writing each difference\n"
    "  --delete  remove the MEMBERs from the archive (in place; '-f -': a filter)\n"
    "\n"
    "Modifiers:\n"
    "  f  the next argument is the archive (always needed)\n"
    "  v  list names as they are processed; vv (tv) the long listing\n"
    "  z  gzip    j  bzip2    J  xz    I  gzip (also --use-compress-program)\n"
    "     (reading recognises every format by its first bytes; these choose the\n"
    "     compression of a new archive)\n"
    "  a  choose the compression of a new archive from its name's suffix\n"
    "  U  delete each file before extracting it\n"
    "  k  never overwrite an existing file\n"
    "  m  do not set the files' modification times\n"
    "  p  permissions exactly as archived, setuid/setgid/sticky too (default as root)\n"
    "  o  do not restore owners (the default for users other than root)\n"
    "  O  extract file data to standard output\n"
    "  h  archive what symbolic links point to\n"
    "  S  create: files with holes as sparse entries (as -S)\n"
    "  P  keep leading '/' and \"..\" in names (create); write them where they say (extract)\n"
    "  W  create: read the archive back and compare it with the files\n"
    "\n"
    "Options (whole arguments after the archive; VALUE after '=' or as the next argument):\n"
    "  -C DIR, -CDIR, --directory=DIR\n"
    "                      create: change to DIR for the FILEs after it; read modes: extract\n"
    "                      into DIR\n"
    "  -T FILE, --files-from=FILE\n"
    "                      create: read the FILEs to archive from FILE ('-': standard input),\n"
    "                      one a line\n"
    "  --null              -T lists are separated by NUL bytes\n"
    "  --exclude=PATTERN   leave out names that match PATTERN (repeatable)\n"
    "  --strip-components=N\n"
    "                      read modes: drop the first N components of every name\n"
    "  --gzip, --bzip2, --xz, --zstd, --auto-compress\n"
    "                      as z, j, J, --zstd has no letter, a\n"
    "  --use-compress-program=PROG\n"
    "                      compress as PROG would (bzip2, xz, zstd, lz4, lzip, lzma by its\n"
    "                      name; lzop, compress refused; else gzip); no program is run\n"
    "  --lz4, --lzip, --lzma\n"
    "                      compress a new archive with lz4, lzip or lzma (.lzma); --lzop is\n"
    "                      refused (not built in); .Z (compress) is read, never written\n"
    "  --level=N           compression level (gzip 6, bzip2 9, xz 6, zstd 3 by default)\n"
    "  --threads=N         use at most N threads (default: the online CPUs)\n"
    "  --memory-limit=SIZE create: memory of the xz encoder's threads (default 256M)\n"
    "  --sort=name         create: archive each directory's names in byte order\n"
    "  --mtime=DATE        create: store DATE (@SECONDS or YYYY-MM-DD[THH:MM[:SS]][Z])\n"
    "  --mode=CHANGES      create: store modes changed as chmod does (go-w, u+rwX, 0644)\n"
    "  --clamp-mtime       create: with --mtime, lower only later times\n"
    "  --owner=NAME[:ID], --group=NAME[:ID], --numeric-owner\n"
    "                      create: store this owner and group, or ids without names\n"
    "Backups (extraction):\n"
    "  --same-owner, --no-same-owner\n"
    "                      restore the archived owners (default as root), or not (as o)\n"
    "  --same-permissions, --no-same-permissions\n"
    "                      as p, or the umask applied and no set-id bits (default: not root)\n"
    "  --numeric-owner     the archived ids, never the names\n"
    "  --xattrs, --no-xattrs, --xattrs-include=PATTERN, --xattrs-exclude=PATTERN\n"
    "                      store and restore the extended attributes of regular files\n"
    "                      (SCHILY.xattr records; restored: user.*, as root all but system.*)\n"
    "Backups (create mode):\n"
    "  -S, --sparse        files with holes (fewer blocks than bytes) as GNU sparse entries\n"
    "  --one-file-system   do not enter directories on another file system\n"
    "  --no-recursion, --recursion\n"
    "                      archive directory operands alone, or (default) with their contents\n"
    "  -X FILE, --exclude-from=FILE\n"
    "                      --exclude each pattern of FILE, one a line\n"
    "  --exclude-vcs       leave out the files of version control (.git, .svn, CVS, ...)\n"
    "  --exclude-caches, --exclude-caches-under, --exclude-caches-all\n"
    "  --exclude-tag=FILE, --exclude-tag-under=FILE, --exclude-tag-all=FILE\n"
    "                      a directory holding FILE (CACHEDIR.TAG with its signature): its\n"
    "                      contents but FILE, all its contents, or the directory too\n"
    "  -N DATE, --newer=DATE, --after-date=DATE, --newer-mtime=DATE\n"
    "                      only files changed (--newer-mtime: modified) since DATE, or since\n"
    "                      the file DATE was modified\n"
    "  --remove-files      remove each file archived once the archive is written\n"
    "  --ignore-failed-read\n"
    "                      files that cannot be read are warnings (status 0)\n"
    "  --warning=[no-]KEYWORD\n"
    "                      file-changed, file-shrank, failed-read, cachedir, xdev,\n"
    "                      ignore-archive, file-removed, all, none\n"
    "  --transform=EXPR, --xform=EXPR\n"
    "                      change names with sed's s/REGEX/REPL/FLAGS (repeatable, ';' lists)\n"
    "  -s /OLD/NEW/[gpHRS] change names as bsdtar does (the first rule that matches)\n"
    "  --show-transformed-names, --show-stored-names\n"
    "                      list the names as transformed\n"
    "  --format=FORMAT, -H FORMAT\n"
    "                      create: oldgnu (default), gnu, pax (posix), ustar or v7\n"
    "  --pax-option=KEY=VALUE,...\n"
    "                      pax: delete=PATTERN drops records, KEY:=VALUE adds one\n"
    "  --overwrite, --skip-old-files, --keep-newer-files, --[no-]overwrite-dir\n"
    "                      extract: what happens to existing files and directories\n"
    "  --keep-directory-symlink\n"
    "                      extract: keep a link to a directory where the archive has one\n"
    "  --recursive-unlink  extract: remove a full directory where a file goes\n"
    "  --delay-directory-restore, --no-delay-directory-restore\n"
    "                      accepted (directories are always restored at the end)\n"
    "  --cacert=FILE       trust the certificates in FILE for https://\n"
    "  --timeout=SECONDS   give up a connection or a stalled download after SECONDS\n"
    "  --no-progress       no progress display on a terminal\n"
    "  --keep-old-files, --touch, --preserve-permissions, --to-stdout, --dereference,\n"
    "  --unlink-first      as k, m, p, O, h, U\n"
    "  -V TEXT, --label=TEXT\n"
    "                      create: write the volume label TEXT first; t, x, d: the archive's\n"
    "                      label must match the pattern TEXT\n"
    "  --test-label        show the label, or test it against the MEMBERs given\n"
    "  -M, --multi-volume, -L N, --tape-length=N, -f FILE\n"
    "                      the archive split over the volumes f and each -f names, N KiB each\n"
    "  --append, --update, --catenate, --concatenate, --diff, --compare, --verify\n"
    "                      as r, u, A, A, d, d, W\n"
    "  --help, --version   this text; the version and what this build can read and write\n"
    "  --                  every argument after it is a FILE or MEMBER\n";

void put(const char* text, std::size_t length) {
    (void)platform_write(1, text, length);  // nothing to report a lost help text to
}

}  // namespace

void write_help() {
    put(HELP, sizeof HELP - 1);
}

void write_version() {
    std::string text = TAR_INSTALLED_NAME " " TAR_VERSION "\n";
    text += "reads: tar, gzip, zlib";
#if defined(TAR_WITH_BZIP2)
    text += ", bzip2";
#endif
#if defined(TAR_WITH_XZ)
    text += ", xz";
#endif
#if defined(TAR_WITH_ZSTD)
    text += ", zstd";
#endif
#if defined(TAR_WITH_XZ)
    text += ", lzma";
#endif
#if defined(TAR_WITH_LZ4)
    text += ", lz4";
#endif
#if defined(TAR_WITH_LZIP)
    text += ", lzip";
#endif
    text += ", compress";
    text += "\nwrites: tar, gzip";
#if defined(TAR_WITH_BZIP2)
    text += ", bzip2";
#endif
#if defined(TAR_WITH_XZ)
    text += ", xz";
#endif
#if defined(TAR_WITH_ZSTD)
    text += ", zstd";
#endif
#if defined(TAR_WITH_XZ)
    text += ", lzma";
#endif
#if defined(TAR_WITH_LZ4)
    text += ", lz4";
#endif
#if defined(TAR_WITH_LZIP)
    text += ", lzip";
#endif
    text += "\nnetwork: http, https\n";
    put(text.data(), text.size());
}
