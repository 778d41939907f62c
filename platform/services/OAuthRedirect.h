#pragma once
// The pieces a web sign-in is judged by: an unguessable "state" for each
// authorization, and the test whether a navigation goes to the registered
// redirect address (scheme, host, port and path exactly; a look-alike host
// or a longer path is another address) with its parameters read back.
#include <optional>
#include <string>

namespace svc {

// 2 x bytes lower-case hexadecimal digits from the system's random source.
std::string randomHex(size_t bytes);

// An address cut into its parts without judging the scheme (a registered
// redirect may be as bare as "http://").
struct AddressParts {
    std::string scheme;    // lower case
    std::string authority; // host lower case, default port left out
    std::string path;
    std::string query;    // without '?'
    std::string fragment; // without '#'
};
std::optional<AddressParts> splitAddress(const std::string& url);

// True when url is a navigation to the redirect address (its query and
// fragment aside).
bool isRedirectTo(const std::string& url, const std::string& redirect);

// The first value of name among the query's and then the fragment's
// parameters, percent-decoded; nullopt when absent.
std::optional<std::string> addressParameter(const std::string& url, const std::string& name);

} // namespace svc
