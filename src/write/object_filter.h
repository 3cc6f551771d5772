// Which of the objects that create mode finds it archives.
#pragma once

#include "common/entry.h"

/// Decides which of the objects found are archived (update mode: the newer ones).
class ObjectFilter {
   public:
    virtual ~ObjectFilter() = default;
    /// Whether the object to be archived as `name`, with attributes `stat`, is archived.
    virtual bool wanted(const char* name, const EntryStat& stat) = 0;
};
