// The proxy of plain http requests, from the environment as curl reads it.
#pragma once

#include <string>

#include "read/url.h"

/// Whether `host` is left out of proxying by `no_proxy`: a list of names separated by commas
/// or blanks, each matching the host itself and the names below it ("example.org" and
/// ".example.org" both match "a.example.org"), "*" matching every host; without case.
bool bypasses_proxy(const std::string& host, const std::string& no_proxy);

/// Reads a proxy setting ("http://host:port/", "host:port", with "user:password@" or not;
/// port 1080 when none is given, as curl has it) into `proxy`. Returns false when it is no
/// http URL of a host.
bool parse_proxy(const std::string& text, Url* proxy);

/// "Basic " and the base64 of "user:password", the value of an Authorization field.
std::string basic_credentials(const std::string& user, const std::string& password);
