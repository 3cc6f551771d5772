// The driver of --test-label: the archive's volume label shown, or tested.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"

/// Reads the archive's first entry. Without member operands, writes its volume label (when
/// it has one) on standard output and returns 0. With them, returns 0 when the label is one
/// of them, byte for byte, and 1 otherwise (an archive without a label included), writing
/// the label first with 'v'.
int test_label(const RunOptions& options, Messages& messages);
