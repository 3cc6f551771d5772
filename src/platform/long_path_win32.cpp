#include "platform/long_path_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The longest path the wide calls take, in characters.
constexpr DWORD LONGEST_PATH = 32767;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

bool wide_text(const char* text, std::size_t length, std::wstring* out) {
    out->clear();
    if (length == 0) return true;
    if (length > LONGEST_PATH) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Names in archives are UTF-8 (pax says so, and Linux writes them so); bytes that are
    // no UTF-8 (an argument typed in the console, an old archive) are the ANSI code page's.
    const auto size = static_cast<int>(length);
    UINT page = CP_UTF8;
    int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
    if (n <= 0) {
        page = CP_ACP;
        n = MultiByteToWideChar(page, 0, text, size, nullptr, 0);
    }
    if (n <= 0) {
        errno = EINVAL;
        return false;
    }
    out->resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text, size,
                            out->data(), n) != n) {
        errno = EINVAL;
        return false;
    }
    for (wchar_t& c : *out) {
        if (c == L'/') c = L'\\';
    }
    return true;
}

bool narrow_text(const wchar_t* wide, std::string* out) {
    out->clear();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        errno = EINVAL;
        return false;
    }
    out->resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out->data(), n, nullptr, nullptr) != n) {
        errno = EINVAL;
        return false;
    }
    out->pop_back();  // the NUL
    return true;
}

bool long_path(const char* path, std::wstring* out) {
    std::wstring wide;
    if (!wide_text(path, std::strlen(path), &wide)) return false;
    if (wide.empty()) wide = L".";
    if (starts_with(wide, L"\\\\?\\")) {
        *out = wide;
        return true;
    }
    // The full path: the working directory or the drive's joined on, "." and ".." taken
    // out as the system does for every path not in the "\\?\" form.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            errno = GetLastError() == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
            return false;
        }
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        if (n > LONGEST_PATH) {
            errno = ENAMETOOLONG;
            return false;
        }
        full.assign(n, L'\0');
    }
    if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\")) {
        *out = full;  // a device ("\\.\NUL"), or a form the system gave itself
    } else if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1])) {
        *out = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        *out = L"\\\\?\\" + full;
    }
    return true;
}

bool append_component(std::wstring* path, const char* name, std::size_t length) {
    std::wstring wide;
    if (!wide_text(name, length, &wide)) return false;
    if (path->size() + 1 + wide.size() > LONGEST_PATH) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (path->empty() || path->back() != L'\\') path->push_back(L'\\');
    path->append(wide);
    return true;
}

bool append_component(std::wstring* path, const char* name) {
    return append_component(path, name, std::strlen(name));
}
