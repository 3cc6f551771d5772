#include "read/open_source.h"

#include "platform/platform.h"
#include "read/fetch.h"
#include "read/file_source.h"
#include "read/resuming_source.h"
#include "read/url.h"

namespace {

// Redirects followed before the run gives up, as browsers and curl do for far more.
constexpr int MAX_REDIRECTS = 5;

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void check_url(UrlStatus status, Messages& messages) {
    if (status == UrlStatus::no_path) messages.fatal(Msg::invalid_url);
    if (status == UrlStatus::bad_port) messages.fatal(Msg::invalid_port);
}

// Fetches `url`, then the URL of each redirect; returns the body of the first success, able
// to ask for the rest when its connection breaks.
std::unique_ptr<ResumingSource> fetch_following(Url url, const FetchSettings& settings,
                                                Messages& messages) {
    for (int redirects = 0;; ++redirects) {
        if (url.has_user && url.scheme == UrlScheme::http) {
            messages.say(Msg::password_over_http, url.host.c_str());
        }
        FetchResult result = fetch_url(url, settings, messages);
        if (result.status >= 200 && result.status <= 299) {
            return std::make_unique<ResumingSource>(url, settings, std::move(result), messages);
        }
        if (!is_redirect(result.status) || !result.has_location) {
            messages.fatal(Msg::http_error, result.status);
        }
        if (redirects == MAX_REDIRECTS) messages.fatal(Msg::too_many_redirects);
        Url next;
        const UrlStatus status = resolve_location(url, result.location, &next);
        if (status == UrlStatus::not_http) messages.fatal(Msg::bad_redirect);
        if (status == UrlStatus::no_path) messages.fatal(Msg::bad_redirect);
        check_url(status, messages);
        // Credentials go only to the server they were written for, as curl has it.
        if (!next.has_user && same_server(url, next)) {
            next.has_user = url.has_user;
            next.user = url.user;
            next.password = url.password;
        }
        url = next;
    }
}

}  // namespace

std::unique_ptr<ResumingSource> open_remote_archive(const std::string& name,
                                                    const FetchSettings& settings,
                                                    Messages& messages) {
    Url url;
    check_url(parse_url(name.c_str(), &url), messages);
    return fetch_following(url, settings, messages);
}

std::unique_ptr<ByteSource> open_archive_source(const std::string& name,
                                                const FetchSettings& settings, Messages& messages) {
    if (url_scheme(name.c_str()) != UrlScheme::none) {
        return open_remote_archive(name, settings, messages);
    }
    // "-" is standard input; a file of that name is "./-".
    if (name == "-") {
        const int fd = platform_standard_input();
        if (fd < 0) messages.fatal(Msg::open_failed, "-", platform_error_text(platform_error()));
        return std::make_unique<FileSource>(fd);
    }
    const int fd = platform_open_read(name.c_str());
    if (fd < 0)
        messages.fatal(Msg::open_failed, name.c_str(), platform_error_text(platform_error()));
    auto source = std::make_unique<FileSource>(fd);
    // A directory opens, but its reads fail: say what it is before anything is read.
    if (platform_is_directory(fd)) {
        messages.fatal(Msg::open_failed, name.c_str(),
                       platform_error_text(platform_error_is_directory()));
    }
    return source;
}
