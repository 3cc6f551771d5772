// The unit tests' end of a run: a fatal message ends the code under test, not the tests.
#pragma once

/// Thrown by this build's end_process.
struct RunEnded {
    int status;
};
