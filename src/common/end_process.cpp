#include "common/messages.h"
#include "platform/platform.h"

void end_process(int status) {
    platform_exit(status);
}
