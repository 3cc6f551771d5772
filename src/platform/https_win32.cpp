// HTTPS on Windows through WinHTTP: the system's TLS and certificate store, no library of
// the program's own.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

struct HttpsRequest {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    int status = 0;
    int64_t length = -1;
    bool has_location = false;
    std::string location;  // UTF-8
};

namespace {

// Longest header value read (a Location or a Content-Length), in UTF-16 units.
constexpr DWORD HEADER_VALUE_MAX = 16384;

std::wstring widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n) != n) return std::wstring();
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::string narrow(const wchar_t* text, DWORD length) {
    const int units = static_cast<int>(length);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), n, nullptr, nullptr) != n) {
        return std::string();
    }
    return out;
}

// The text of a WinHTTP or system error, with its number.
void describe(DWORD error, char* reason, std::size_t reason_size) {
    char text[512] = "";
    const DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, GetModuleHandleA("winhttp.dll"), error, 0, text, sizeof text,
                             nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = '\0';
    if (n == 0) {
        std::snprintf(reason, reason_size, "WinHTTP error %lu", static_cast<unsigned long>(error));
    } else {
        std::snprintf(reason, reason_size, "%s (WinHTTP error %lu)", text,
                      static_cast<unsigned long>(error));
    }
}

// One header of the response as text, or false when it is not there.
bool header_text(HINTERNET request, DWORD query, std::string* out) {
    wchar_t value[HEADER_VALUE_MAX];
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    *out = narrow(value, size / sizeof(wchar_t));
    return true;
}

void release(HttpsRequest* https) {
    // Closing a handle of a request that is over has nothing to report.
    if (https->request != nullptr) (void)WinHttpCloseHandle(https->request);
    if (https->connection != nullptr) (void)WinHttpCloseHandle(https->connection);
    if (https->session != nullptr) (void)WinHttpCloseHandle(https->session);
    delete https;
}

// Sends the request and reads the response header into `https`. Returns false on failure,
// with GetLastError() telling why.
bool exchange(HttpsRequest* https, const char* host, int port, const char* target) {
    const std::wstring wide_host = widen(host);
    const std::wstring wide_target = widen(target);
    if (wide_host.empty() || wide_target.empty()) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return false;
    }
    https->session = WinHttpOpen(L"tinytar", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (https->session == nullptr) return false;
    https->connection =
        WinHttpConnect(https->session, wide_host.c_str(), static_cast<INTERNET_PORT>(port), 0);
    if (https->connection == nullptr) return false;
    // The target is percent-encoded already: WinHTTP must not encode it again.
    https->request = WinHttpOpenRequest(
        https->connection, L"GET", wide_target.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
    if (https->request == nullptr) return false;
    // The caller follows redirects itself, counting them across http and https.
    DWORD features = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(https->request, WINHTTP_OPTION_DISABLE_FEATURE, &features,
                          sizeof features)) {
        return false;
    }
    if (!WinHttpSendRequest(https->request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(https->request, nullptr)) {
        return false;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(https->request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    https->status = static_cast<int>(status);
    std::string length;
    if (header_text(https->request, WINHTTP_QUERY_CONTENT_LENGTH, &length) && !length.empty() &&
        length.size() <= 18 && length.find_first_not_of("0123456789") == std::string::npos) {
        https->length = std::stoll(length);
    }
    https->has_location = header_text(https->request, WINHTTP_QUERY_LOCATION, &https->location);
    return true;
}

}  // namespace

HttpsRequest* platform_https_open(const char* host, int port, const char* target, char* reason,
                                  std::size_t reason_size) {
    auto* https = new HttpsRequest;
    if (exchange(https, host, port, target)) return https;
    describe(GetLastError(), reason, reason_size);
    release(https);
    return nullptr;
}

int platform_https_status(const HttpsRequest* request) {
    return request->status;
}

int64_t platform_https_length(const HttpsRequest* request) {
    return request->length;
}

long platform_https_location(const HttpsRequest* request, char* buffer, std::size_t size) {
    if (!request->has_location) return -1;
    if (request->location.size() >= size) return -2;
    std::memcpy(buffer, request->location.c_str(), request->location.size() + 1);
    return static_cast<long>(request->location.size());
}

long platform_https_read(HttpsRequest* request, void* buffer, std::size_t count, char* reason,
                         std::size_t reason_size) {
    const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!WinHttpReadData(request->request, buffer, want, &got)) {
        describe(GetLastError(), reason, reason_size);
        return -1;
    }
    return static_cast<long>(got);
}

void platform_https_close(HttpsRequest* request) {
    release(request);
}
