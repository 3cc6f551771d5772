#include "common/run_state.h"

int verbosity = 0;
int compress_mode = 0;
bool unlink_first = false;
int archive_fd = -1;
bool input_is_socket = false;

char path_buffer[PLATFORM_PATH_MAX + 1];
char link_buffer[PLATFORM_PATH_MAX + 1];

uint64_t archive_bytes = 0;
char cwd_prefix[PLATFORM_PATH_MAX + 1];
int cwd_prefix_len = 0;

HardLink* hardlink_list = nullptr;

int run_status = 0;
