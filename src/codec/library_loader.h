// Codec libraries are loaded when a stream of their format starts, not with the program: a
// run that reads a plain archive maps none of them, one that inflates maps only the inflater.
// This is the part every library shares. Each library's module lists the functions the
// program calls (an X-macro), declares a struct of pointers to them with
// TAR_LIBRARY_POINTER, and fills it with TAR_LIBRARY_FIND through a LibraryLoader.
#pragma once

#include <type_traits>

class Messages;

/// How loading a library went.
struct LibraryLoad {
    const char* library = nullptr;  // the library's file name, such as "libzstd.so.1"
    const char* missing = nullptr;  // the first function the opened library lacks, or nullptr
    bool loaded = false;            // the library and every function asked for were found
};

/// Writes why `load` failed, naming `format`, the format whose stream needed the library:
/// "xz: liblzma.so.5 cannot be loaded", or the function the library lacks.
void report_library_failure(const LibraryLoad& load, const char* format, Messages& messages);

/// Finds the functions of one library. Where the codecs are linked into the program
/// (TAR_CODECS_LINKED, as on Windows) nothing is opened and each function's own address is
/// taken instead.
class LibraryLoader {
   public:
    /// Opens `library`, a file name the dynamic loader finds. It stays loaded for the rest of
    /// the run, so a second loader of the same library only finds it again.
    explicit LibraryLoader(const char* library);

    /// Sets `slot` to the library's function `name` (`linked`, where the codecs are linked
    /// in), or to nullptr when the library or the function is missing.
    template <typename Function>
    void find(Function*& slot, const char* name, std::type_identity_t<Function*> linked) {
#if defined(TAR_CODECS_LINKED)
        (void)name;
        slot = linked;
#else
        (void)linked;
        slot = reinterpret_cast<Function*>(address_of(name));
#endif
    }

    /// How it went, for the functions found so far.
    LibraryLoad result() const;

   private:
    void* address_of(const char* name);

    const char* library_;
    void* handle_ = nullptr;
    const char* missing_ = nullptr;
};

// Two steps, so that a function that the library's header renames with a macro is looked up
// by the name it really has.
#define TAR_LIBRARY_STRING(name) #name

/// A member of a library's struct: the pointer to `function`, of the function's own type,
/// under the function's own name.
#define TAR_LIBRARY_POINTER(function) decltype(&::function) function = nullptr;

/// Fills the member `function` of `*library` through the LibraryLoader `loader` (both named
/// so in the load function that uses it).
#if defined(TAR_CODECS_LINKED)
#define TAR_LIBRARY_FIND(function) \
    loader.find(library->function, TAR_LIBRARY_STRING(function), &::function);
#else
#define TAR_LIBRARY_FIND(function) \
    loader.find(library->function, TAR_LIBRARY_STRING(function), nullptr);
#endif
