// The name an operand of create mode is archived under, from its text alone. Pure code.
#pragma once

#include <string>

#include "common/path_style.h"

/// What an operand's text gives.
struct OperandName {
    std::string name;              // the archived name: "" for the working directory itself
    bool absolute = false;         // the text begins at a root ('/'; on Windows also "C:")
    std::size_t root_length = 0;   // the bytes of `name` that are its root ("/", "C:/")
    bool dropped_parents = false;  // leading ".." components were left out of `name`
    bool inner_parent = false;     // a ".." after the leading ones (or in an absolute text)
};

/// The archived name of the operand `text`: its components joined by single '/', without
/// empty and "." components and without leading ".." components; an absolute text keeps
/// its root ("/", or on Windows "C:" and "C:/"), which alone stays "/" or "C:/". With
/// `keep_parents` (-P) every ".." stays a component, and none is reported.
OperandName operand_name(const std::string& text, PathStyle style = PLATFORM_PATH_STYLE,
                         bool keep_parents = false);

/// Removes from the stored name `name` its root ('/' and on Windows a drive prefix) and
/// then its leading ".." components, as create mode stores names without -P. Sets
/// `*root` and `*parents` when it removed such.
void strip_stored_name(std::string* name, bool* root, bool* parents,
                       PathStyle style = PLATFORM_PATH_STYLE);
