/*
 * Holds the run's shared globals and puts them back to their starting values, releasing the
 * archive descriptor and the hard-link list.
 */
#include "common/run_state.h"

#include <cstdlib>

int verbosity = 0;
int compress_mode = 0;
bool unlink_first = false;
int archive_fd = -1;
bool input_is_socket = false;

// One byte more than the longest path, for the NUL.
char path_buffer[PLATFORM_PATH_MAX + 1];
char link_buffer[PLATFORM_PATH_MAX + 1];

uint64_t archive_bytes = 0;
char cwd_prefix[PLATFORM_PATH_MAX + 1];
int cwd_prefix_len = 0;

HardLink* hardlink_list = nullptr;

int run_status = 0;

void reset_run_state() {
    verbosity = 0;
    compress_mode = 0;
    unlink_first = false;
    if (archive_fd >= 0) (void)platform_close(archive_fd);  // read-only: nothing to lose
    archive_fd = -1;
    input_is_socket = false;
    path_buffer[0] = '\0';
    link_buffer[0] = '\0';
    archive_bytes = 0;
    cwd_prefix[0] = '\0';
    cwd_prefix_len = 0;
    while (hardlink_list != nullptr) {
        // Read before the node is freed. Names and nodes must come from malloc, as std::free
        // releases both.
        HardLink* next = hardlink_list->next;
        std::free(hardlink_list->name);
        std::free(hardlink_list);
        hardlink_list = next;
    }
    run_status = 0;
}
