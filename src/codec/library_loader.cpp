#include "codec/library_loader.h"

#include "common/messages.h"

#if !defined(TAR_CODECS_LINKED)
#include "platform/platform.h"
#endif

void report_library_failure(const LibraryLoad& load, const char* format, Messages& messages) {
    if (load.missing != nullptr) {
        messages.say(Msg::codec_function_missing, format, load.library, load.missing);
    } else {
        messages.say(Msg::codec_library_missing, format, load.library);
    }
}

#if defined(TAR_CODECS_LINKED)

// Every function is the program's own: there is nothing to open, and nothing is missing.
LibraryLoader::LibraryLoader(const char* library) : library_(library) {}

LibraryLoad LibraryLoader::result() const {
    (void)handle_;
    return LibraryLoad{library_, missing_, true};
}

#else

LibraryLoader::LibraryLoader(const char* library)
    : library_(library), handle_(platform_library_open(library)) {}

void* LibraryLoader::address_of(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* address = platform_library_symbol(handle_, name);
    if (address == nullptr && missing_ == nullptr) missing_ = name;
    return address;
}

LibraryLoad LibraryLoader::result() const {
    return LibraryLoad{library_, missing_, handle_ != nullptr && missing_ == nullptr};
}

#endif
