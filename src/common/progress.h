// What the archive's window and output tell about the bytes that have gone through them.
#pragma once

#include <cstdint>

/// Takes the count of bytes done so far, once per buffer; the display behind it decides
/// whether and when to show it.
class ProgressMeter {
   public:
    virtual ~ProgressMeter() = default;
    /// `done`: the bytes of the archive that have gone through so far.
    virtual void update(uint64_t done) = 0;
};
