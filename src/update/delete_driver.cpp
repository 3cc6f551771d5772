#include "update/delete_driver.h"

int delete_members(const RunOptions&, Messages&) {
    return 2;
}
