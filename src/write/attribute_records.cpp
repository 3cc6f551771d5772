#include "write/attribute_records.h"

#include <memory>

#include "format/pax_records.h"

namespace {

constexpr char SELINUX_ATTRIBUTE[] = "security.selinux";

// Whether the error of a failed attribute call says only that there is nothing to read.
bool nothing_kept(int err) {
    return err == platform_error_not_supported() || platform_error_is_no_attribute(err) ||
           platform_error_kind(err) == ErrorKind::missing;
}

void collect_xattrs(const XattrSettings& settings, int fd, Messages& messages,
                    const std::string& shown, std::string* records) {
    std::unique_ptr<char[]> names(new char[PLATFORM_XATTR_MAX]);
    const long length = platform_file_xattr_names(fd, names.get(), PLATFORM_XATTR_MAX);
    if (length < 0) {
        if (!nothing_kept(platform_error())) {
            messages.report_last_error(Action::read_xattrs, shown.c_str());
        }
        return;
    }
    std::unique_ptr<char[]> value(new char[PLATFORM_XATTR_MAX]);
    for (long at = 0; at < length;) {
        const std::string name(names.get() + at);
        at += static_cast<long>(name.size()) + 1;
        if (name.empty() || !xattr_selected(settings, name, false, true)) continue;
        const long n = platform_file_xattr_value(fd, name.c_str(), value.get(), PLATFORM_XATTR_MAX);
        if (n < 0) {
            messages.report_last_error(Action::read_xattrs, shown.c_str());
            continue;
        }
        append_pax_record("SCHILY.xattr." + name,
                          std::string_view(value.get(), static_cast<std::size_t>(n)), records);
    }
}

void collect_acl(const AclLibrary& acl, int fd, bool default_acl, bool plain_too,
                 Messages& messages, const std::string& shown, std::string* text) {
    if (acl.text_of(fd, default_acl, plain_too, text) != 0) {
        text->clear();
        if (!nothing_kept(platform_error())) {
            messages.report_last_error(Action::read_acl, shown.c_str());
        }
    }
}

void collect_selinux(int fd, Messages& messages, const std::string& shown, std::string* records) {
    char label[4096];
    const long n = platform_file_xattr_value(fd, SELINUX_ATTRIBUTE, label, sizeof label);
    if (n < 0) {
        if (!nothing_kept(platform_error())) {
            messages.report_last_error(Action::read_xattrs, shown.c_str());
        }
        return;
    }
    // The kernel keeps the label with its terminating NUL; the record holds the text.
    std::size_t length = static_cast<std::size_t>(n);
    while (length > 0 && label[length - 1] == '\0')
        --length;
    if (length > 0)
        append_pax_record("RHT.security.selinux", std::string_view(label, length), records);
}

}  // namespace

bool wants_attributes(const AttributeReading& reading) {
    const XattrSettings* settings = reading.settings;
    return settings != nullptr &&
           (settings->enabled || settings->selinux || (settings->acls && reading.acl != nullptr));
}

void collect_attribute_records(const AttributeReading& reading, int fd, bool directory,
                               bool symlink, Messages& messages, const std::string& shown,
                               std::string* records) {
    if (!wants_attributes(reading)) return;
    const XattrSettings& settings = *reading.settings;
    if (settings.acls && reading.acl != nullptr && !symlink) {
        std::string access;
        std::string fallback;
        if (directory) collect_acl(*reading.acl, fd, true, false, messages, shown, &fallback);
        // A directory with a default ACL stores its access ACL too, plain as it may be.
        collect_acl(*reading.acl, fd, false, !fallback.empty(), messages, shown, &access);
        // A directory with either ACL stores both, as GNU tar does (an empty default ACL:
        // it has none).
        if (!access.empty()) append_pax_record("SCHILY.acl.access", access, records);
        if (directory && !access.empty()) {
            append_pax_record("SCHILY.acl.default", fallback, records);
        }
    }
    if (settings.selinux) collect_selinux(fd, messages, shown, records);
    if (settings.enabled) collect_xattrs(settings, fd, messages, shown, records);
}
