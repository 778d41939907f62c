#pragma once
// The pieces of an absolute http or https address that cookies and
// redirects are judged by.
#include <optional>
#include <string>

namespace net {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets
    int port = 0;
    std::string path; // starts with '/'
};

// nullopt for anything that is not an absolute http or https address.
std::optional<UrlParts> parseUrl(const std::string& url);
// Whether url is an absolute http or https address with a host (scheme in
// any case): the only addresses the application fetches or opens.
bool isWebAddress(const std::string& url);
// ref resolved against base as a browser resolves a link (RFC 3986):
// relative paths, "?query", "#fragment" (kept), "//host/..." and absolute
// addresses of any scheme. "" when neither makes an address.
std::string resolveUrl(const std::string& base, const std::string& ref);
// Whether host is an IPv4 or IPv6 address rather than a name.
bool isIpAddress(const std::string& host);

} // namespace net
