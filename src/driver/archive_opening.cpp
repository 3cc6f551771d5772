#include "driver/archive_opening.h"

#include <string>
#include <vector>

#include "read/url.h"
#include "volume/volume_chain.h"

std::unique_ptr<ArchiveStream> open_archive_stream(const RunOptions& options,
                                                   const ThreadBudget& budget, Messages& messages) {
    if (options.multi_volume) {
        std::vector<std::string> names{options.archive_name};
        names.insert(names.end(), options.volumes.begin(), options.volumes.end());
        for (const std::string& name : names) {
            if (name == "-" || url_scheme(name.c_str()) != UrlScheme::none) {
                messages.fatal(Msg::multi_volume_stream);
            }
        }
        auto chain = std::make_unique<VolumeChain>(std::move(names), messages);
        if (!options.volume_script.empty()) chain->set_script(volume_script_of(options));
        if (!options.volno_file.empty()) chain->set_volno_file(options.volno_file);
        return std::make_unique<ArchiveStream>(std::move(chain), budget.read_ahead(), messages);
    }
    ArchiveStreamSettings stream_settings;
    stream_settings.archive_name = options.archive_name;
    stream_settings.fetch.ca_file = options.ca_file;
    stream_settings.fetch.timeout_seconds = options.network_timeout;
    stream_settings.read_ahead = budget.read_ahead();
    stream_settings.decoder_threads = budget.decoder_threads(false);
    stream_settings.slow_decoder_threads = budget.decoder_threads(true);
    stream_settings.compress_program = options.compress_program;
    // Ranged reading of a remote archive: a listing, and an extraction of some members, skip
    // the data of entries they do not want.
    stream_settings.may_hop = options.mode == RunMode::list ||
                              (options.mode == RunMode::extract &&
                               (!options.members.empty() || !options.member_lists.empty()));
    // A --threads given caps the connections' threads too (--threads=1: one stream).
    stream_settings.connections = options.threads > 0 && options.threads < options.connections
                                      ? options.threads
                                      : options.connections;
    return std::make_unique<ArchiveStream>(stream_settings, messages);
}
