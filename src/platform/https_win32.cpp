// HTTPS on Windows through WinHTTP: the system's TLS and certificate store, no library of
// the program's own. With a certificate file (--cacert) the server's chain must lead to one
// of its certificates instead, checked before the request is sent.
#include <windows.h>
// windows.h comes first: the others need its types.
#include <wincrypt.h>
#include <winhttp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/long_path_win32.h"
#include "platform/platform.h"

// The authorities of a certificate file, and what the check of the server's chain found.
struct TrustCheck {
    HCERTSTORE store = nullptr;  // the file's certificates
    bool checked = false;        // the callback saw the server's certificate
    bool refused = false;        // and its chain leads to none of them
    char reason[256] = "";
};

struct HttpsRequest {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    TrustCheck* trust = nullptr;  // with --cacert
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
    if (https->trust != nullptr) {
        if (https->trust->store != nullptr) (void)CertCloseStore(https->trust->store, 0);
        delete https->trust;
    }
    delete https;
}

// A certificate file holds at most this much: bundles of every public authority are some
// 200 KiB.
constexpr DWORD CA_FILE_MAX = 16 << 20;

// Puts the certificates of the file `path` (PEM blocks, or one DER certificate) into a new
// store in `trust`. Returns false with the reason in `trust->reason`.
bool load_authorities(const char* path, TrustCheck* trust) {
    std::wstring wide;
    if (!long_path(path, &wide)) {
        std::snprintf(trust->reason, sizeof trust->reason, "cannot read %s: %s", path,
                      std::strerror(errno));
        return false;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) ||
        size.QuadPart > CA_FILE_MAX) {
        const DWORD error = GetLastError();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        std::snprintf(trust->reason, sizeof trust->reason, "cannot read %s (error %lu)", path,
                      static_cast<unsigned long>(error));
        return false;
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    const bool read = text.empty() || (ReadFile(file, text.data(), static_cast<DWORD>(text.size()),
                                                &got, nullptr) &&
                                       got == text.size());
    CloseHandle(file);
    if (!read) {
        std::snprintf(trust->reason, sizeof trust->reason, "cannot read %s", path);
        return false;
    }
    trust->store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (trust->store == nullptr) {
        std::snprintf(trust->reason, sizeof trust->reason, "no certificate store");
        return false;
    }
    constexpr const char* BEGIN = "-----BEGIN CERTIFICATE-----";
    constexpr const char* END = "-----END CERTIFICATE-----";
    int added = 0;
    std::size_t at = 0;
    while ((at = text.find(BEGIN, at)) != std::string::npos) {
        const std::size_t end = text.find(END, at);
        if (end == std::string::npos) break;
        const std::size_t block = end + std::strlen(END) - at;
        DWORD length = 0;
        if (CryptStringToBinaryA(text.data() + at, static_cast<DWORD>(block),
                                 CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr, nullptr)) {
            std::string der(length, '\0');
            if (CryptStringToBinaryA(text.data() + at, static_cast<DWORD>(block),
                                     CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                     &length, nullptr, nullptr) &&
                CertAddEncodedCertificateToStore(trust->store, X509_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(der.data()), length,
                                                 CERT_STORE_ADD_USE_EXISTING, nullptr)) {
                ++added;
            }
        }
        at = end;
    }
    if (added == 0 && !text.empty() &&
        CertAddEncodedCertificateToStore(
            trust->store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(text.data()),
            static_cast<DWORD>(text.size()), CERT_STORE_ADD_USE_EXISTING, nullptr)) {
        ++added;
    }
    if (added == 0) {
        std::snprintf(trust->reason, sizeof trust->reason, "no certificate in %s", path);
        return false;
    }
    return true;
}

// Whether the chain of `server` leads to one of the certificates in `store`, every
// certificate on it valid and in its time, the root trusted by the file alone.
bool leads_to_authority(PCCERT_CONTEXT server, HCERTSTORE store) {
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, server, nullptr, store, &para, 0, nullptr, &chain)) {
        return false;
    }
    bool trusted = false;
    if (chain->cChain >= 1 && chain->rgpChain[0]->cElement >= 1) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        PCCERT_CONTEXT known = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, root, nullptr);
        // The root's trust is the file's to give, and revocation is not asked about; any other
        // fault of the chain refuses it.
        const DWORD tolerated = CERT_TRUST_IS_UNTRUSTED_ROOT |
                                CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                CERT_TRUST_IS_OFFLINE_REVOCATION;
        trusted = known != nullptr && (simple->TrustStatus.dwErrorStatus & ~tolerated) == 0;
        if (known != nullptr) CertFreeCertificateContext(known);
    }
    CertFreeCertificateChain(chain);
    return trusted;
}

// Called by WinHTTP once the TLS handshake is done, before the request goes out: the
// server's chain is checked against the certificate file, and the request is ended when it
// leads to none of its certificates.
void CALLBACK check_server_certificate(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID,
                                       DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto* trust = reinterpret_cast<TrustCheck*>(context);
    if (trust->checked) return;
    trust->checked = true;
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) ||
        server == nullptr) {
        trust->refused = true;
        std::snprintf(trust->reason, sizeof trust->reason,
                      "SSL certificate problem: the server's certificate cannot be read");
    } else {
        trust->refused = !leads_to_authority(server, trust->store);
        CertFreeCertificateContext(server);
        if (trust->refused) {
            std::snprintf(trust->reason, sizeof trust->reason,
                          "SSL certificate problem: unable to get local issuer certificate");
        }
    }
    // Nothing is sent to a server the file does not vouch for.
    if (trust->refused) (void)WinHttpCloseHandle(request);
}

// Sends the request and reads the response header into `https`. Returns false on failure,
// with GetLastError() telling why.
bool exchange(HttpsRequest* https, const char* host, int port, const char* target,
              const char* ca_file) {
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
    // The caller follows redirects itself, counting them across http and https. Each
    // request has a session of its own, so a connection is never used again: kept alive, it
    // would only be handed to a pool, whose thread (wine's starts as the body ends) the run
    // could end beside, which wine handles poorly (the process killed, or a client error
    // written to standard error).
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(https->request, WINHTTP_OPTION_DISABLE_FEATURE, &features,
                          sizeof features)) {
        return false;
    }
    DWORD_PTR context = 0;
    if (ca_file != nullptr && ca_file[0] != '\0') {
        // The system's store does not decide: an authority it does not know is let through
        // the handshake (names and times are still checked), then the callback checks the
        // chain against the file before anything is sent.
        https->trust = new TrustCheck;
        if (!load_authorities(ca_file, https->trust)) return false;
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(https->request, WINHTTP_OPTION_SECURITY_FLAGS, &flags,
                              sizeof flags) ||
            WinHttpSetStatusCallback(https->request, check_server_certificate,
                                     WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return false;
        }
        context = reinterpret_cast<DWORD_PTR>(https->trust);
    }
    const bool sent = WinHttpSendRequest(https->request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                         WINHTTP_NO_REQUEST_DATA, 0, 0, context) != 0;
    if (https->trust != nullptr && (https->trust->refused || !https->trust->checked)) {
        // Ended by the callback (its handle closed there), or the chain never seen.
        if (https->trust->refused) https->request = nullptr;
        if (!https->trust->checked) {
            std::snprintf(https->trust->reason, sizeof https->trust->reason,
                          "SSL certificate problem: the server's certificate was not checked");
        }
        return false;
    }
    if (!sent || !WinHttpReceiveResponse(https->request, nullptr)) return false;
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

HttpsRequest* platform_https_open(const char* host, int port, const char* target,
                                  const char* ca_file, char* reason, std::size_t reason_size) {
    auto* https = new HttpsRequest;
    if (exchange(https, host, port, target, ca_file)) return https;
    if (https->trust != nullptr && https->trust->reason[0] != '\0') {
        std::snprintf(reason, reason_size, "%s", https->trust->reason);
    } else {
        describe(GetLastError(), reason, reason_size);
    }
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
