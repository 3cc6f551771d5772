// Starting a thread without ending the run when the system has none to give.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

/// Starts `work` in `thread` (which runs nothing yet). Returns false, with `thread` left as
/// it was, when no thread could be started (too many processes, no memory for its stack):
/// the caller then does the work in its own thread.
template <typename Work>
bool start_thread(std::thread& thread, Work&& work) {
    try {
        thread = std::thread(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
