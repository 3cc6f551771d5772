// Starting a thread without ending the run when the system has none to give.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

/// Starts `work` in `thread` (which runs nothing yet). Returns false, with `thread` left as
/// it was, when no thread could be started (too many processes, no memory for its stack):
/// the caller then does the work in its own thread. The thread never takes the signals that
/// stop the run: the main thread does, between buffers.
template <typename Work>
bool start_thread(std::thread& thread, Work&& work) {
    const unsigned held = platform_block_interrupts();
    bool started = false;
    try {
        thread = std::thread(std::forward<Work>(work));
        started = true;
    } catch (const std::system_error&) {
        started = false;
    } catch (const std::bad_alloc&) {
        started = false;
    }
    platform_restore_interrupts(held);
    return started;
}
