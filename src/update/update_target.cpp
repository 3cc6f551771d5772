#include "update/update_target.h"

#include "platform/platform.h"
#include "read/url.h"

void refuse_stream_target(const UpdateTargetSettings& settings, Messages& messages) {
    const std::string& name = settings.archive_name;
    if (name == "-" || url_scheme(name.c_str()) != UrlScheme::none) {
        messages.fatal(Msg::update_stream);
    }
    if (settings.compression) {
        messages.fatal(Msg::update_compressed);
    }
}

UpdateTarget open_update_target(const UpdateTargetSettings& settings, bool create,
                                Messages& messages) {
    refuse_stream_target(settings, messages);
    const std::string& name = settings.archive_name;
    UpdateTarget target;
    target.fd = platform_open_update(name.c_str(), create);
    if (target.fd < 0) {
        messages.fatal(Msg::open_failed, name, platform_error_text(platform_error()));
    }
    if (platform_regular_file_size(target.fd) < 0) messages.fatal(Msg::update_not_regular, name);
    if (is_compressed_file(name)) messages.fatal(Msg::update_compressed);
    target.scan = scan_archive(name, messages);
    return target;
}
