// What create mode keeps for the whole run: where names are cut, the files with several
// names, the archive, the listing and the messages.
#pragma once

#include <string>

#include "common/messages.h"
#include "listing/lister.h"
#include "write/archive_output.h"
#include "write/hard_link_table.h"

struct CreateContext {
    Messages& messages;
    ArchiveOutput& output;
    Lister& lister;
    HardLinkTable hard_links;
    /// Working-directory text cut from the front of archived names; empty cuts nothing.
    std::string cwd_prefix;
};
