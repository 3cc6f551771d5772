#include "read/open_source.h"

#include "platform/platform.h"
#include "read/file_source.h"
#include "read/http_source.h"

std::unique_ptr<ByteSource> open_archive_source(const std::string& name, Messages& messages) {
    if (is_url(name.c_str())) return open_http_source(name.c_str(), messages);
    // "-" is standard input; a file of that name is "./-".
    if (name == "-") {
        const int fd = platform_standard_input();
        if (fd < 0) messages.fatal(Msg::open_failed);
        return std::make_unique<FileSource>(fd);
    }
    const int fd = platform_open_read(name.c_str());
    if (fd < 0) messages.fatal(Msg::open_failed);
    return std::make_unique<FileSource>(fd);
}
