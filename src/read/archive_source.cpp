#include "read/archive_source.h"

#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "platform/platform.h"

int open_archive_source(char* archive_name) {
    if (std::strncmp(archive_name, "http://", 7) == 0) fatal("open failed!\n");
    const int fd = platform_open_read(archive_name);
    input_is_socket = false;
    if (fd < 0) fatal("open failed!\n");
    return fd;
}
