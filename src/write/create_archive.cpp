#include "write/create_archive.h"

#include "common/report.h"

int create_archive(const char*, char**, int, const char*) {
    fatal("tar: creating archives is not supported yet\n");
}
