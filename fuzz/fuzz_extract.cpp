// Extraction of arbitrary bytes into a fresh directory, two levels below a fresh root that
// also holds a sentinel tree; the extraction directory holds symbolic links to the sentinel
// files. Afterwards nothing outside the extraction directory may have changed. Each input is
// extracted twice, with one thread and with writer threads, into the same fresh tree: the
// two runs must give the same status, listing, messages and extracted tree.
//
// Input that starts like a gzip or zlib stream is read inflated; an odd length turns on
// unlink-first (U); where the length's second bit is set, the headers' checksums are put
// right first (plain input only).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Every name below `root` except the subtree `skip`: its kind and bytes or link target,
// and its modification time (one at or after `now`, set by the run itself, as "now").
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip,
                                            fs::file_time_type now = fs::file_time_type::max()) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) finding("cannot walk " + root.string() + ": " + ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) finding("cannot walk " + root.string() + ": " + ec.message());
        const fs::path& path = it->path();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status st = fs::symlink_status(path, ec);
        std::string what;
        if (fs::is_symlink(st)) {
            what = "link " + fs::read_symlink(path, ec).string();
        } else if (fs::is_directory(st)) {
            what = "dir";
        } else if (fs::is_regular_file(st)) {
            std::ifstream in(path, std::ios::binary);
            what = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            what = "other";
        }
        if (!fs::is_symlink(st)) {
            what += ' ';
            const fs::file_time_type time = fs::last_write_time(path, ec);
            what += time >= now ? "now" : std::to_string(time.time_since_epoch().count());
        }
        // By the name's own text: fs::relative() would follow a symbolic link to its target.
        found[path.lexically_relative(root).string()] = what;
    }
    return found;
}

void put_file(const fs::path& path, const char* text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) finding("cannot write " + path.string());
}

void remove_tree(const fs::path& root) {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!fs::exists(fs::symlink_status(root, ec))) return;
    // Trees deeper than the library's removal copies with.
    const std::string command = "rm -rf -- '" + root.string() + "'";
    if (std::system(command.c_str()) != 0 || fs::exists(fs::symlink_status(root, ec))) {
        finding("cannot remove " + root.string());
    }
}

// What one extraction gave.
struct Outcome {
    int status = 0;
    std::string listing;
    std::string messages;
    std::map<std::string, std::string> tree;
};

// Sets up the tree, extracts the input with `threads` into it, checks that nothing outside
// the extraction directory changed, and takes the tree down again. Times at or after
// `start` count as the run's own.
Outcome extract(const uint8_t* data, size_t size, int threads, fs::file_time_type start) {
    const fs::path root = fs::path(scratch_dir()) / "root";
    const fs::path sentinel = root / "sentinel";
    const fs::path work = root / "a" / "b" / "work";
    std::error_code ec;
    fs::create_directories(sentinel, ec);
    fs::create_directories(work, ec);
    put_file(sentinel / "keep.txt", "keep");
    put_file(sentinel / "target.txt", "target");
    if (ec) finding("cannot set up " + root.string() + ": " + ec.message());
    // Where the platform has no symbolic links, the tree goes without them.
    fs::create_symlink(sentinel / "target.txt", work / "victim", ec);
    fs::create_symlink(sentinel / "new.txt", work / "dangling", ec);
    fs::create_symlink("../../../sentinel/keep.txt", work / "relative", ec);
    fs::create_directory_symlink(sentinel, work / "linkdir", ec);
    const auto before = snapshot(root, work);

    const bool compressed = size >= 2 && (data[0] == 0x1f || data[0] == 0x78);
    const std::string dir = work.string();
    std::vector<uint8_t> fixed;
    if (!compressed && (size & 2) != 0) {
        fixed = with_checksums(data, size);
        data = fixed.data();
    }
    Outcome outcome;
    outcome.status = run_reader({RunMode::extract, compressed ? 1 : 0, size % 2 == 1, 1,
                                 dir.c_str(), &outcome.listing, threads, &outcome.messages},
                                data, size);

    if (snapshot(root, work) != before)
        finding("something outside the extraction directory changed");
    outcome.tree = snapshot(work, fs::path(), start);
    remove_tree(root);
    check_descriptors();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One line for both runs, a tick before the first (file times come from a coarser
    // clock): a time an input carries is on the same side of it in each.
    const fs::file_time_type start =
        fs::file_time_type::clock::now() - std::chrono::milliseconds(50);
    const Outcome alone = extract(data, size, 1, start);
    const Outcome threaded = extract(data, size, 8, start);
    if (alone.status != threaded.status) finding("the status differs with threads");
    if (alone.listing != threaded.listing) finding("the listing differs with threads");
    if (alone.messages != threaded.messages) {
        finding("the messages differ with threads:\n" + alone.messages + "--- / ---\n" +
                threaded.messages);
    }
    if (alone.tree != threaded.tree) {
        std::string what = "the tree differs with threads:";
        for (const auto& [name, entry] : alone.tree) {
            const auto other = threaded.tree.find(name);
            if (other == threaded.tree.end() || other->second != entry) {
                what += " " + name + " (" + entry.substr(0, 40) + " / " +
                        (other == threaded.tree.end() ? "none" : other->second.substr(0, 40)) + ")";
            }
        }
        for (const auto& [name, entry] : threaded.tree) {
            if (alone.tree.count(name) == 0) what += " " + name;
        }
        finding(what);
    }
    return 0;
}
