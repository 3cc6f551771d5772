#include "update/diff_driver.h"

int diff_archive(const RunOptions&, Messages&, StreamWriteFn) {
    return 2;
}
