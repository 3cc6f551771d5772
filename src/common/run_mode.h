#pragma once

/// What one run of the program does.
enum class RunMode { create, extract, list };
