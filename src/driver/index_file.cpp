#include "driver/index_file.h"

#include "platform/platform.h"

IndexFile::IndexFile(const std::string& name, Messages& messages) {
    if (name.empty()) return;
    fd_ = platform_create_archive(name.c_str());
    if (fd_ < 0) {
        messages.report_last_error(Action::create_file, name.c_str());
        messages.end_run();
    }
}

IndexFile::~IndexFile() {
    // The listing has been flushed line by line: closing loses nothing written.
    if (fd_ >= 0) (void)platform_close(fd_);
}
