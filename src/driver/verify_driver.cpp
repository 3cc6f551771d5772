#include "driver/verify_driver.h"

#include <string>

#include "common/path_style.h"
#include "driver/create_driver.h"
#include "driver/diff_driver.h"
#include "platform/platform.h"

int create_and_verify(const RunOptions& options, Messages& messages) {
    if (options.archive_name == "-") messages.fatal(Msg::verify_stdout);
    const bool compressed =
        options.compression != Compression::none ||
        (options.auto_compress && compression_for_name(options.archive_name) != Compression::none);
    if (compressed) messages.fatal(Msg::verify_compressed);
    // The names are compared from the directory the run ends in: each must be the one its
    // file was archived from.
    bool names_seen = false;
    for (const CreateOperand& operand : options.operands) {
        if (operand.change_dir && names_seen) messages.fatal(Msg::verify_change_dir);
        names_seen = names_seen || !operand.change_dir;
    }
    // The archive is named from the starting directory, read back from the last -C one.
    RunOptions check = options;
    const std::string& name = options.archive_name;
    const bool drive =
        PLATFORM_PATH_STYLE == PathStyle::windows && name.size() > 1 && name[1] == ':';
    if (!name.empty() && !is_path_separator(name[0]) && !drive) {
        char cwd[PLATFORM_PATH_MAX + 1];
        if (platform_getcwd(cwd, sizeof cwd) != 0) {
            messages.fatal(Msg::open_failed, name, platform_error_text(platform_error()));
        }
        check.archive_name = std::string(cwd) + "/" + name;
    }
    const int created = create_archive(options, messages);
    check.mode = RunMode::diff;
    check.members.clear();
    check.excludes.clear();
    check.strip_components = 0;
    const int compared = verify_archive(check, messages);
    return created != 0 ? created : compared;
}
