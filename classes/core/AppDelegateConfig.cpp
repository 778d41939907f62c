// The remote configuration: its request, its arrival and lookup by name.
#include "AppDelegate.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"

namespace {
constexpr const char* kConfigPath = "/json/qita/yidongzhupeizhi/index.json";
} // namespace

std::string AppDelegate::configAddress()
{
    return fnd::Settings::configServer() + kConfigPath;
}

void AppDelegate::getUrlConfig()
{
    requestUrlConfig(sharedPointer());
}

// An empty tag becomes the plain address, which requestDidReturn recognises as the launch
// configuration. The current time in rnd changes the URL between requests, so a reply cached for
// an earlier URL does not match.
void AppDelegate::requestUrlConfig(std::shared_ptr<RequestDelegate> delegate, const std::string& tag)
{
    std::string address = configAddress();
    Request().requestGet(tag.empty() ? address : tag, fnd::format("%@?rnd=%f", address, fnd::Date::now().seconds),
                         std::move(delegate), false);
}

bool AppDelegate::configDidArrive(const fnd::Json& reply)
{
    if (!reply.isObject() || reply.empty())
        return false;
    std::lock_guard<std::mutex> g(m_configLock);
    // The first good reply wins: later ones return true but leave the stored data alone. A reply
    // without a "data" array still counts and stores an empty list, so lookups then find nothing.
    if (!m_hasUrlConfig) {
        const fnd::Json& data = reply["data"];
        m_urlConfigData = data.isArray() ? data : fnd::Json::array();
        m_hasUrlConfig = true;
    }
    return true;
}

// The first entry with the wanted title decides; if its url is null the search ends there with no
// result.
std::optional<std::string> AppDelegate::urlByTag(const std::string& name) const
{
    std::lock_guard<std::mutex> g(m_configLock);
    for (const fnd::Json& entry : m_urlConfigData.items()) {
        if (!entry.isObject() || !entry["title"].isText() || entry["title"].textValue() != name)
            continue;
        const fnd::Json& url = entry["url"];
        if (url.isNull())
            return std::nullopt;
        return url.asText();
    }
    return std::nullopt;
}

// Returns a copy taken under the lock, so a caller can walk it without holding the lock.
fnd::Json AppDelegate::urlConfigData() const
{
    std::lock_guard<std::mutex> g(m_configLock);
    return m_urlConfigData;
}

bool AppDelegate::hasUrlConfig() const
{
    std::lock_guard<std::mutex> g(m_configLock);
    return m_hasUrlConfig;
}
