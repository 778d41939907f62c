#pragma once
// What every kit shares: the HTTP client the kits talk through (the
// application's shared one unless a test sets its own) and service
// addresses built from settings.
#include <string>

namespace net {
class HttpClient;
}

namespace svc {

net::HttpClient& httpClient();
// nullptr: back to net::HttpClient::shared().
void setHttpClient(net::HttpClient* client);

// The setting's address with path appended, one '/' between them ("" path:
// the address itself).
std::string serviceUrl(const char* settingKey, const std::string& path = "");

// http or https with a host: the only addresses the kits fetch or open.
bool isWebAddress(const std::string& url);

} // namespace svc
