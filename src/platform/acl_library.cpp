// POSIX ACLs through libacl, opened when --acls first needs it: a run without --acls maps
// nothing of it. The text form is libacl's own (acl_to_text, acl_from_text), which is what
// other tars store in their SCHILY.acl records.
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

#if __has_include(<sys/acl.h>) && __has_include(<acl/libacl.h>)
#include <acl/libacl.h>
#include <sys/acl.h>
#define TAR_HAS_ACL_HEADERS 1
#endif

#if defined(TAR_HAS_ACL_HEADERS)

// The functions of libacl that the program calls.
#define TAR_ACL_FUNCTIONS(F) \
    F(acl_get_fd)            \
    F(acl_get_file)          \
    F(acl_set_fd)            \
    F(acl_set_file)          \
    F(acl_to_text)           \
    F(acl_from_text)         \
    F(acl_equiv_mode)        \
    F(acl_entries)           \
    F(acl_free)

#define TAR_ACL_POINTER(function) decltype(&::function) function = nullptr;

struct AclLibrary::Functions {
    TAR_ACL_FUNCTIONS(TAR_ACL_POINTER)
};

namespace {

constexpr const char* ACL_LIBRARY = "libacl.so.1";

// The name by which the object open on `fd` is reached whatever kind of descriptor it is
// (one opened for its attributes alone too): the process's own link to it.
std::string descriptor_path(int fd) {
    char path[48];
    (void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

}  // namespace

AclLibrary::AclLibrary() = default;

AclLibrary::~AclLibrary() {
    delete functions_;
}

bool AclLibrary::load(const char** library, const char** missing) {
    *library = ACL_LIBRARY;
    *missing = nullptr;
    if (functions_ != nullptr) return true;
    void* handle = platform_library_open(ACL_LIBRARY);
    if (handle == nullptr) return false;
    auto* found = new Functions;
#define TAR_ACL_FIND(function)                                                               \
    found->function =                                                                        \
        reinterpret_cast<decltype(&::function)>(platform_library_symbol(handle, #function)); \
    if (found->function == nullptr && *missing == nullptr) *missing = #function;
    TAR_ACL_FUNCTIONS(TAR_ACL_FIND)
#undef TAR_ACL_FIND
    if (*missing != nullptr) {
        delete found;
        return false;
    }
    functions_ = found;
    return true;
}

int AclLibrary::text_of(int fd, bool default_acl, bool plain_too, std::string* text) const {
    text->clear();
    if (functions_ == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const Functions& f = *functions_;
    acl_t acl = nullptr;
    if (!default_acl) acl = f.acl_get_fd(fd);
    // A descriptor opened for attributes alone, and every default ACL, by the object's name.
    if (acl == nullptr && (default_acl || errno == EBADF)) {
        acl = f.acl_get_file(descriptor_path(fd).c_str(),
                             default_acl ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS);
    }
    if (acl == nullptr) return errno == ENOTSUP || errno == ENODATA ? 0 : -1;
    mode_t mode = 0;
    const bool nothing_more =
        default_acl ? f.acl_entries(acl) <= 0 : !plain_too && f.acl_equiv_mode(acl, &mode) == 0;
    if (!nothing_more) {
        char* written = f.acl_to_text(acl, nullptr);
        if (written == nullptr) {
            const int err = errno;
            f.acl_free(acl);
            errno = err;
            return -1;
        }
        text->assign(written);
        f.acl_free(written);
    }
    f.acl_free(acl);
    return 0;
}

int AclLibrary::set(int fd, bool default_acl, const std::string& text) const {
    if (functions_ == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const Functions& f = *functions_;
    acl_t acl = f.acl_from_text(text.c_str());
    if (acl == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int rc = default_acl ? -1 : f.acl_set_fd(fd, acl);
    if (default_acl || (rc != 0 && errno == EBADF)) {
        rc = f.acl_set_file(descriptor_path(fd).c_str(),
                            default_acl ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl);
    }
    const int err = errno;
    f.acl_free(acl);
    errno = err;
    return rc;
}

#else  // no libacl headers where the program was built: ACLs are not kept

struct AclLibrary::Functions {};

AclLibrary::AclLibrary() = default;
AclLibrary::~AclLibrary() = default;

bool AclLibrary::load(const char** library, const char** missing) {
    *library = "libacl.so.1";
    *missing = nullptr;
    return false;
}

int AclLibrary::text_of(int, bool, bool, std::string* text) const {
    text->clear();
    errno = ENOSYS;
    return -1;
}

int AclLibrary::set(int, bool, const std::string&) const {
    errno = ENOSYS;
    return -1;
}

#endif
