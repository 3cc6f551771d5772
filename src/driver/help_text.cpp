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
    "usage: tar [-]{c|x|t|r|u|A|d}[LETTERS] [ARCHIVE] [OPTION...] [FILE | MEMBER]...\n"
    "       tar {-OPERATION | --OPERATION} [OPTION...] [FILE | MEMBER]...\n"
    "\n"
    "The classic first word is letters: one operation and any modifiers, in any order;\n"
    "the values of its letters that take one (f, C, T, b) follow it in their order.\n"
    "Options and operations may also stand anywhere, as -LETTER (bundled, -cvf a.tar or\n"
    "-cvfa.tar) or --NAME (any prefix that names one option; VALUE after '=' or as the\n"
    "next argument). Without f the archive is standard input or output, or $TAPE.\n"
    "TAR_OPTIONS in the environment holds words that go before the command line's.\n"
    "\n"
    "Operations:\n"
    "  -c, --create          create an archive of the FILEs (directories with all below)\n"
    "  -x, --extract, --get  extract the archive, or only the MEMBERs named\n"
    "  -t, --list            list the archive, or only the MEMBERs named\n"
    "  -r, --append          append the FILEs after the last entry of a plain archive file\n"
    "  -u, --update          append only the FILEs newer than their entries in the archive\n"
    "  -A, --catenate, --concatenate\n"
    "                        append the entries of the archives named\n"
    "  -d, --diff, --compare compare the archive with the files, writing each difference\n"
    "  --delete              remove the MEMBERs from the archive (in place; '-f -': a filter)\n"
    "  --test-label          show the label, or test it against the MEMBERs given\n"
    "\n"
    "The archive and what is said:\n"
    "  -f, --file=ARCHIVE    a file, '-' for standard input or output, or an http:// or\n"
    "                        https:// URL (read modes)\n"
    "  -v, --verbose         list names as they are processed; -vv (t: -v) long lines\n"
    "  -C, --directory=DIR   create: change to DIR for the FILEs after it; read modes:\n"
    "                        extract into DIR\n"
    "  --cacert=FILE         trust the certificates in FILE for https://\n"
    "  --timeout=SECONDS     give up a connection or a stalled download after SECONDS\n"
    "  --connections=N       download a large remote archive in N ranges at once\n"
    "                        (default 4 where the server takes ranges; 1: one stream)\n"
    "  --no-progress         no progress display on a terminal\n"
    "  --threads=N           use at most N threads (default: the online CPUs)\n"
    "  --totals[=SIGNAL]     the bytes written or read, at the end (and whenever SIGNAL,\n"
    "                        SIGHUP, SIGUSR1 or SIGUSR2, comes)\n"
    "  --index-file=FILE     the verbose listing to FILE\n"
    "  --checkpoint[=N]      every N records (default 10): 'tar: Read checkpoint N'\n"
    "  --checkpoint-action=ACTION\n"
    "                        at each checkpoint instead: bell, dot, echo[=TEXT],\n"
    "                        ttyout=TEXT, exec=COMMAND, sleep=SECONDS, totals,\n"
    "                        wait=SIGNAL\n"
    "\n"
    "Compression (reading recognises every format by its first bytes):\n"
    "  -z, --gzip, --gunzip, --ungzip   gzip\n"
    "  -j, --bzip2           bzip2\n"
    "  -J, --xz              xz\n"
    "  --zstd                zstd\n"
    "  --lz4, --lzip, --lzma lz4, lzip, lzma (.lzma); --lzop runs lzop (as -I lzop);\n"
    "                        .Z (compress) is read, never written\n"
    "  -a, --auto-compress   create: the compression that the archive's suffix calls for\n"
    "  -I, --use-compress-program=PROG\n"
    "                        gzip, pigz, bzip2, xz, zstd (and their parallel twins) alone:\n"
    "                        the built-in encoder; any other PROG is run: create writes\n"
    "                        through PROG, read modes read through PROG -d\n"
    "                        (in the classic first word, I is gzip)\n"
    "  --level=N             create: compression level (gzip 6, bzip2 9, xz 6, zstd 3);\n"
    "                        with -g the dump's level (0: everything again)\n"
    "  --memory-limit=SIZE   create: memory of the xz encoder's threads (default 256M)\n"
    "  --seekable[=SIZE]     create: gzip in members, xz in blocks, zstd in frames with its\n"
    "                        seek table, begun at entry boundaries once SIZE is reached\n"
    "                        (1M, 16M, 8M by default; plain tar: as it is)\n"
    "\n"
    "Names:\n"
    "  -T, --files-from=FILE names from FILE ('-': standard input), one a line: create:\n"
    "                        FILEs to archive; read modes: MEMBERs\n"
    "  --null, --no-null     -T lists are separated by NUL bytes, or not\n"
    "  --verbatim-files-from lines of -T lists are names, never options (always so)\n"
    "  --exclude=PATTERN     leave out names that match PATTERN (repeatable)\n"
    "  --wildcards, --no-wildcards\n"
    "                        MEMBERs and PATTERNs after it are wildcards, or plain names\n"
    "  --anchored, --no-anchored\n"
    "                        ... match from the name's start, or from any component\n"
    "  --ignore-case, --no-ignore-case\n"
    "                        ... match letters of either case, or not\n"
    "  --wildcards-match-slash, --no-wildcards-match-slash\n"
    "                        ... wildcards match '/', or not\n"
    "  --occurrence[=N]      read modes: only the Nth entry that each MEMBER matches\n"
    "  --strip-components=N  read modes: drop the first N components of every name\n"
    "\n"
    "Create mode:\n"
    "  -h, --dereference     archive what symbolic links point to\n"
    "  --sort=name|none      archive each directory's names in byte order, or as read\n"
    "  --mtime=DATE          store DATE (@SECONDS or YYYY-MM-DD[THH:MM[:SS]][Z])\n"
    "  --owner=NAME[:ID]     store this owner\n"
    "  --group=NAME[:ID]     store this group\n"
    "  --numeric-owner       create: ids without names; tv: ids instead of names\n"
    "  -b, --blocking-factor=N\n"
    "                        records of N x 512 bytes (default 20); read modes: accepted\n"
    "  --record-size=BYTES   records of BYTES (a multiple of 512)\n"
    "  -W, --verify          create: read the archive back and compare it with the files\n"
    "  -V, --label=TEXT      create: write the volume label TEXT first; t, x, d: the\n"
    "                        archive's label must match the pattern TEXT\n"
    "\n"
    "Extraction:\n"
    "  -k, --keep-old-files  never overwrite an existing file\n"
    "  -m, --touch           do not set the files' modification times\n"
    "  -p, --preserve-permissions\n"
    "                        permissions exactly as archived, set-id bits too (root's default)\n"
    "  -o, --no-same-owner   do not restore owners (the default for users other than root)\n"
    "  -O, --to-stdout       extract file data to standard output\n"
    "  -U, --unlink-first    delete each file before extracting it\n"
    "  --to-command=COMMAND  pipe each file's data to COMMAND (/bin/sh -c), with GNU tar's\n"
    "                        TAR_FILENAME, TAR_SIZE, TAR_MODE, ... in its environment\n"
    "  --one-top-level[=DIR] extract below DIR, or below the archive's name without its\n"
    "                        suffixes (names that begin with it already are not doubled)\n"
    "  --same-order, --preserve-order\n"
    "                        accepted: names are always taken in the archive's order\n"
    "\n"
    "Backups (extraction):\n"
    "  --same-owner, --no-same-owner\n"
    "                      restore the archived owners (default as root), or not (as o)\n"
    "  --same-permissions, --no-same-permissions\n"
    "                      as p, or the umask applied and no set-id bits (default: not root)\n"
    "  --numeric-owner     the archived ids, never the names\n"
    "  --xattrs, --no-xattrs, --xattrs-include=PATTERN, --xattrs-exclude=PATTERN\n"
    "                      store and restore the extended attributes of files, directories\n"
    "                      and links (SCHILY.xattr; restored: user.*, as root all but system.*)\n"
    "  --acls, --no-acls   store and restore POSIX ACLs (SCHILY.acl records; libacl)\n"
    "  --selinux, --no-selinux\n"
    "                      store and restore SELinux labels (RHT.security.selinux records)\n"
    "Backups (create mode):\n"
    "  -S, --sparse        files with holes (fewer blocks than bytes) as GNU sparse entries\n"
    "                      (pax sparse entries with --format=pax)\n"
    "  --sparse-version=MAJOR.MINOR\n"
    "                      the pax sparse form: 1.0 (default), 0.1 or 0.0\n"
    "  --one-file-system   do not enter directories on another file system\n"
    "  --no-recursion, --recursion\n"
    "                      archive directory operands alone, or (default) with their contents\n"
    "  -X FILE, --exclude-from=FILE\n"
    "                      --exclude each pattern of FILE, one a line\n"
    "  --exclude-vcs       leave out the files of version control (.git, .svn, CVS, ...)\n"
    "  --exclude-vcs-ignores\n"
    "                      leave out what .gitignore, .cvsignore, .bzrignore, .hgignore list\n"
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
    "Incremental dumps:\n"
    "  -g FILE, --listed-incremental=FILE\n"
    "                      create: archive what changed since the dump FILE describes (none\n"
    "                      there: everything), each directory with its names, and update\n"
    "                      FILE (GNU tar's snapshot format 2); extract: as -G\n"
    "  -G, --incremental   create: everything, each directory with its names; extract:\n"
    "                      remove what a directory's names no longer list\n"
    "Names and formats:\n"
    "  -P, --absolute-names  keep leading '/' and \"..\" (create); write them where they say\n"
    "                        (extract): the one way out of the extraction directory\n"
    "  --mode=CHANGES        create: store modes changed as chmod does (go-w, u+rwX, 0644)\n"
    "  --clamp-mtime         create: with --mtime, lower only later times\n"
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
    "\n"
    "  -M, --multi-volume, -L N, --tape-length=N, -f FILE\n"
    "                      the archive split over the volumes f and each -f names, N KiB each\n"
    "  -F, --info-script, --new-volume-script=SCRIPT\n"
    "                      run SCRIPT at the end of each volume (implies -M)\n"
    "  --volno-file=FILE     the number of the last volume, written to FILE\n"
    "\n"
    "Reading and listing:\n"
    "  -i, --ignore-zeros    zero blocks do not end the archive\n"
    "  -B, --read-full-records  accepted: records are always read whole\n"
    "  --full-time           long listing: the whole date and time to the second\n"
    "  --utc                 long listing: times in UTC\n"
    "  -R, --block-number    \"block N: \" before each listed name and the archive's end\n"
    "  --quoting-style=STYLE names as escape (default: \\033, \\n, \\\\), c, shell or literal\n"
    "\n"
    "  --help, --usage       this text; the short usage\n"
    "  --show-defaults       the defaults of the options\n"
    "  --version             the version and what this build can read and write\n"
    "  --                    every argument after it is a FILE or MEMBER\n";

constexpr char USAGE[] =
    "usage: tar [-]{c|x|t}[vfCTbzjJaIUkmpoOhiBWV] [ARCHIVE] [OPTION...] [FILE | MEMBER]...\n"
    "  [--create] [--extract] [--get] [--list] [--append] [--update] [--catenate]\n"
    "  [--concatenate] [--delete] [--diff] [--compare] [--test-label] [--verify]\n"
    "  [--label=TEXT] [--file=ARCHIVE] [--verbose]\n"
    "  [--directory=DIR] [--files-from=FILE] [--null] [--no-null] [--exclude=PATTERN]\n"
    "  [--wildcards] [--no-wildcards] [--anchored] [--no-anchored] [--ignore-case]\n"
    "  [--no-ignore-case] [--wildcards-match-slash] [--no-wildcards-match-slash]\n"
    "  [--occurrence[=N]] [--strip-components=N] [--gzip] [--bzip2] [--xz] [--zstd]\n"
    "  [--lz4] [--lzip] [--lzma] [--lzop] [--auto-compress] [--use-compress-program=PROG]\n"
    "  [--level=N] [--memory-limit=SIZE] [--threads=N] [--timeout=SECONDS]\n"
    "  [--connections=N] [--seekable[=SIZE]]\n"
    "  [--dereference] [--sort=ORDER] [--mtime=DATE] [--owner=NAME] [--group=NAME]\n"
    "  [--numeric-owner] [--blocking-factor=N] [--record-size=BYTES] [--keep-old-files]\n"
    "  [--touch] [--preserve-permissions] [--no-same-permissions] [--to-stdout]\n"
    "  [--unlink-first] [--one-top-level[=DIR]] [--to-command=COMMAND]\n"
    "  [--same-order] [--ignore-zeros] "
    "[--read-full-records]\n"
    "  [--info-script=SCRIPT] [--volno-file=FILE] [--full-time] [--utc] [--block-number]\n"
    "  [--quoting-style=STYLE] [--totals[=SIGNAL]]\n"
    "  [--index-file=FILE] [--checkpoint[=N]] [--checkpoint-action=ACTION]\n"
    "  [--cacert=FILE] [--no-progress] [--help] [--usage] [--show-defaults] [--version]\n";

constexpr char DEFAULTS[] = "-f- -b20 --quoting-style=escape\n";

void put(const char* text, std::size_t length) {
    (void)platform_write(1, text, length);  // nothing to report a lost help text to
}

}  // namespace

void write_help() {
    put(HELP, sizeof HELP - 1);
}

void write_usage() {
    put(USAGE, sizeof USAGE - 1);
}

void write_defaults() {
    put(DEFAULTS, sizeof DEFAULTS - 1);
}

const char* program_name() {
    return TAR_INSTALLED_NAME;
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
