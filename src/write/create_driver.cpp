#include "write/create_driver.h"

#include "format/tar_header.h"
#include "platform/platform.h"
#include "write/entry_writer.h"
#include "write/tree_walker.h"

namespace {

constexpr char ZERO_RECORD[RECORD_SIZE] = {};

// Every object the walk finds is archived; a socket is reported and the walk goes on.
class ArchiveWalked : public WalkVisitor {
   public:
    explicit ArchiveWalked(CreateContext& context) : context_(context) {}
    int visit(const char* path, const EntryStat& stat, WalkKind kind) override {
        add_entry(context_, path, stat, kind);
        return 0;
    }

   private:
    CreateContext& context_;
};

// Names are shortened by the directory that is current when the operand is reached.
void take_cwd_prefix(CreateContext& context) {
    char cwd[PLATFORM_PATH_MAX + 1];
    context.cwd_prefix.clear();
    if (platform_getcwd(cwd, sizeof cwd) == 0) context.cwd_prefix = cwd;
}

void archive_operand(CreateContext& context, const char* operand) {
    EntryStat stat;
    if (platform_stat(operand, &stat) != 0) {
        context.messages.report_last_error(Action::stat, operand);
        context.messages.set_failed();
        return;
    }
    context.cwd_prefix.clear();
    const WalkKind kind = walk_kind(stat);
    if (kind == WalkKind::directory) {
        // An absolute operand keeps the full paths the walker builds.
        if (operand[0] != '/') take_cwd_prefix(context);
        ArchiveWalked visitor(context);
        walk_tree(operand, visitor, 100, context.messages);
    } else {
        take_cwd_prefix(context);
        add_entry(context, operand, stat, kind);
    }
}

}  // namespace

int create_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    const bool to_stdout = options.archive_name == "-";
    int fd = 1;
    if (!to_stdout) {
        fd = platform_create_archive(options.archive_name.c_str());
        if (fd < 0) {
            messages.report_last_error(Action::create_archive, options.archive_name.c_str());
            messages.end_run();
        }
    }
    if (options.compression != Compression::none) {
        messages.say(Msg::compression_not_supported);
    }

    ArchiveOutput output(fd, messages);
    // The listing goes to standard error when the archive goes to standard output.
    const int listing_fd = fd == 1 ? 2 : 1;
    Lister lister(options.verbosity, listing_fd, listing_write);
    ProgressDisplay progress(messages,
                             progress_wanted(options.progress, lister.active() ? listing_fd : -1));
    output.set_progress(&progress);
    CreateContext context{messages, output, lister, {}, {}};
    // Each -C changes the directory for the operands after it, from the one before it.
    for (const CreateOperand& operand : options.operands) {
        if (!operand.change_dir) {
            archive_operand(context, operand.text.c_str());
        } else if (platform_chdir(operand.text.c_str()) != 0) {
            messages.fatal(Msg::chdir_failed, operand.text.c_str(),
                           platform_error_text(platform_error()));
        }
    }

    // At least one zero block ends the archive, and it fills the last record.
    const auto fill = static_cast<std::size_t>(RECORD_SIZE - output.bytes() % RECORD_SIZE);
    output.put(ZERO_RECORD, fill);
    output.close();
    progress.finish();
    return messages.status();
}
