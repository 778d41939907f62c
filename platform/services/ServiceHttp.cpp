/*
 * Gives the service kits their HTTP client, which can be replaced at run time, and builds their
 * addresses from settings.
 */
#include "services/ServiceHttp.h"

#include <atomic>

#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "net/UrlParts.h"

namespace svc {

namespace {
std::atomic<net::HttpClient*> g_client{nullptr};
}

net::HttpClient& httpClient()
{
    net::HttpClient* c = g_client.load();
    return c ? *c : net::HttpClient::shared();
}

void setHttpClient(net::HttpClient* client)
{
    g_client.store(client);
}

std::string serviceUrl(const char* settingKey, const std::string& path)
{
    std::string base = fnd::Settings::get(settingKey);
    // Without a path the setting is returned as it is, trailing slashes included.
    if (path.empty())
        return base;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + (path.front() == '/' ? "" : "/") + path;
}

bool isWebAddress(const std::string& url)
{
    return net::isWebAddress(url);
}

} // namespace svc
