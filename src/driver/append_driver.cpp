#include "driver/append_driver.h"

#include <memory>
#include <string>
#include <vector>

#include "driver/create_driver.h"
#include "driver/update_settings.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/url.h"
#include "update/archive_scan.h"
#include "update/newer_filter.h"
#include "update/update_target.h"
#include "write/archive_output.h"

namespace {

constexpr char ZERO_RECORD[RECORD_SIZE] = {};

// The two end blocks: until the first of them is written over last, the archive ends
// where it ended before the run.
constexpr std::size_t HELD_BYTES = 2 * BLOCK_SIZE;

// Makes sure that two zero blocks lie at the archive's end (its own end blocks, or the
// zeros of the space behind the file), and sends `output` behind them.
void prepare_end(const UpdateTarget& target, ArchiveOutput& output, const std::string& name,
                 Messages& messages) {
    const int64_t end = target.scan.end;
    const int64_t present = target.scan.size - end;
    const std::size_t count =
        present < static_cast<int64_t>(HELD_BYTES) ? static_cast<std::size_t>(present) : HELD_BYTES;
    if (count > 0 &&
        platform_write_at(target.fd, ZERO_RECORD, count, end) != static_cast<long>(count)) {
        messages.fatal(Msg::short_write, name, platform_error_text(platform_error()));
    }
    if (!output.hold_first_bytes(end, HELD_BYTES)) {
        messages.fatal(Msg::short_write, name, platform_error_text(platform_error()));
    }
}

// Cuts what lay behind the new end of the archive, then writes the held blocks that make
// the new entries part of it, and closes the archive.
void finish_archive(const UpdateTarget& target, ArchiveOutput& output, const std::string& name,
                    Messages& messages) {
    output.flush();
    const int64_t size = target.scan.end + static_cast<int64_t>(output.bytes());
    if (target.scan.size > size && platform_set_file_size(target.fd, size) != 0) {
        messages.fatal(Msg::short_write, name, platform_error_text(platform_error()));
    }
    output.close_archive();
}

bool has_names(const RunOptions& options) {
    for (const CreateOperand& operand : options.operands) {
        if (!operand.change_dir) return true;
    }
    return false;
}

}  // namespace

int append_to_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    refuse_stream_target(update_target_settings(options), messages);
    // Nothing to add leaves the archive as it is.
    if (!has_names(options)) return 0;
    std::vector<std::unique_ptr<NameList>> lists = open_lists(options, messages);
    UpdateTarget target = open_update_target(update_target_settings(options), true, messages);
    const std::string& name = options.archive_name;
    ArchiveOutput output(target.fd, name, messages);
    prepare_end(target, output, name, messages);
    std::unique_ptr<NewerFilter> newer;
    if (options.mode == RunMode::update) newer = std::make_unique<NewerFilter>(target.scan);
    const int status =
        archive_operands(options, messages, output, static_cast<uint64_t>(target.scan.end),
                         newer.get(), std::move(lists), listing_write);
    finish_archive(target, output, name, messages);
    return status;
}

int catenate_archives(const RunOptions& options, Messages& messages) {
    refuse_stream_target(update_target_settings(options), messages);
    if (!has_names(options)) return 0;
    // Every archive is looked at before the target changes: a bad one changes nothing.
    std::vector<std::pair<std::string, int64_t>> sources;
    for (const CreateOperand& operand : options.operands) {
        if (operand.change_dir || operand.files_from) continue;
        if (operand.text == "-" || url_scheme(operand.text.c_str()) != UrlScheme::none) {
            messages.fatal(Msg::catenate_stream, operand.text);
        }
        if (is_compressed_file(operand.text))
            messages.fatal(Msg::catenate_compressed, operand.text);
        sources.emplace_back(operand.text, scan_archive(operand.text, messages).end);
    }
    UpdateTarget target = open_update_target(update_target_settings(options), false, messages);
    const std::string& name = options.archive_name;
    ArchiveOutput output(target.fd, name, messages);
    prepare_end(target, output, name, messages);
    for (const auto& [source, end] : sources) {
        const int fd = platform_open_read(source.c_str());
        if (fd < 0) messages.fatal(Msg::open_failed, source, platform_error_text(platform_error()));
        int error = 0;
        // An archive that shrinks while it is copied cannot be joined whole.
        if (output.put_file_data(fd, static_cast<uint64_t>(end), &error) !=
            static_cast<uint64_t>(end)) {
            messages.fatal(Msg::short_read, source);
        }
        (void)platform_close(fd);  // read only
    }
    const int64_t fill =
        RECORD_SIZE - (target.scan.end + static_cast<int64_t>(output.bytes())) % RECORD_SIZE;
    output.put(ZERO_RECORD, static_cast<std::size_t>(fill));
    finish_archive(target, output, name, messages);
    return messages.status();
}
