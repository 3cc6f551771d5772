#include "read/inflate_input.h"

#include <cstdio>

// Compressed input is not read yet.
int inflate_read(int, char*, int) {
    std::fprintf(stderr, "inflate error %d\n", -3);
    return -1;
}

void inflate_finish(int) {}
