#include "run_end.h"

#include "common/messages.h"

// Linked before the library's own, which would end the process.
void end_process(int status) {
    throw RunEnded{status};
}
