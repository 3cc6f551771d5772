#include "driver/acl_loading.h"

#include "codec/library_loader.h"

const AclLibrary* load_acl_library(bool wanted, AclLibrary& library, Messages& messages) {
    if (!wanted) return nullptr;
    LibraryLoad load;
    if (library.load(&load.library, &load.missing)) return &library;
    report_library_failure(load, "tar: --acls", messages);
    messages.set_failed();
    return nullptr;
}
