#include "common/report.h"
#include "platform/platform.h"

void end_process(int status) {
    platform_exit(status);
}
