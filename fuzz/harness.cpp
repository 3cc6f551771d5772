#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "common/messages.h"
#include "driver/read_driver.h"

namespace fs = std::filesystem;

// This build's exit: the harness catches it at the end of the input.
void end_process(int status) {
    throw ProcessEnd{status};
}

// Where the sanitizers write their reports, also when the fuzzer has silenced stderr.
extern "C" void __sanitizer_report_error_summary(const char* text) __attribute__((weak));

void finding(const std::string& what) {
    const std::string text = "fuzz finding: " + what;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (__sanitizer_report_error_summary != nullptr) __sanitizer_report_error_summary(text.c_str());
    std::abort();
}

namespace {

std::string* scratch = nullptr;

void remove_scratch() {
    std::error_code ec;
    if (scratch != nullptr) fs::remove_all(*scratch, ec);
}

// A fatal end closes descriptor 0. Keep it taken, so that no archive or file gets it.
void keep_standard_input() {
    std::error_code ec;
    if (!fs::is_directory("/proc/self/fd", ec)) return;  // no way to tell here
    if (!fs::exists(fs::symlink_status("/proc/self/fd/0", ec))) {
        if (std::freopen("/dev/null", "r", stdin) == nullptr) finding("cannot reopen stdin");
    }
}

std::string* listing_text = nullptr;

// The listing text is made, then kept or dropped: the write is not what is tested.
int take_listing(int, const char* bytes, unsigned count) {
    if (listing_text != nullptr) listing_text->append(bytes, count);
    return static_cast<int>(count);
}

}  // namespace

const std::string& scratch_dir() {
    if (scratch != nullptr) return *scratch;
    std::random_device random;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("tar-fuzz-" + std::to_string(random()));
        if (fs::create_directory(dir, ec)) {
            scratch = new std::string(dir.string());
            std::atexit(remove_scratch);
            return *scratch;
        }
    }
    finding("cannot make a scratch directory below " + base.string());
}

std::string write_scratch_file(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) finding("cannot create " + path);
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) finding("cannot write " + path);
    return path;
}

static void take_messages(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

int run_reader(const ReaderRun& run, const uint8_t* data, size_t size) {
    keep_standard_input();
    static const fs::path start_dir = fs::current_path();
    RunOptions options;
    options.mode = run.mode;
    options.verbosity = run.verbosity;
    options.compression = run.compress_mode != 0 ? Compression::gzip : Compression::none;
    options.unlink_first = run.unlink_first;
    options.archive_name = write_scratch_file("archive", data, size);
    if (run.change_dir != nullptr) {
        options.has_change_dir = true;
        options.change_dir = run.change_dir;
    }

    options.threads = run.threads;

    listing_text = run.listing;
    Messages messages(run.messages != nullptr ? take_messages : nullptr, run.messages);
    int status = 0;
    try {
        status = read_archive(options, messages, take_listing);
    } catch (const ProcessEnd& end) {
        status = end.status;
    }
    keep_standard_input();
    if (run.change_dir != nullptr) fs::current_path(start_dir);
    if (status != 0 && status != 1) finding("exit status " + std::to_string(status));
    return status;
}

std::vector<uint8_t> with_checksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    for (size_t at = 0; at + 512 <= size; at += 512) {
        uint8_t* block = copy.data() + at;
        if (std::memcmp(block + 257, "ustar", 5) != 0) continue;
        unsigned sum = 0;
        for (size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : block[i];
        char field[9];
        std::snprintf(field, sizeof field, "%06o", sum & 0777777);
        std::memcpy(block + 148, field, 6);
        block[154] = '\0';
        block[155] = ' ';
    }
    return copy;
}

void check_descriptors() {
    // Whatever the run opened is below the scratch directory: the archive, extracted files.
    const std::string& dir = scratch_dir();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.compare(0, dir.size(), dir) == 0) {
            finding("descriptor " + entry.path().filename().string() + " left open on " + target);
        }
    }
}
