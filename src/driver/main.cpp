/*
 * Hands the arguments to tar_main and returns its result as exit status.
 */
#include "driver/command_line.h"

int main(int argc, char** argv) {
    return tar_main(argc, argv);
}
