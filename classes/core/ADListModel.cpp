/*
 * Sorts the ad-template document into the shared model: list entries pass through appendUrls,
 * single pause addresses through pauseTemplate, and both accept an address by the same
 * isUsableTemplate test.
 */
#include "ADListModel.h"

#include "net/UrlParts.h"

namespace {

void appendUrls(const fnd::Json& list, std::vector<std::string>* out)
{
    for (const fnd::Json& item : list.items()) {
        const fnd::Json& url = item["url"];
        if (url.isText() && ADListModel::isUsableTemplate(url.textValue()))
            out->push_back(url.textValue());
    }
}

// Empty text is kept as an empty string, distinct from nullopt, which stands for a value that is
// not text or an address that fails the test.
std::optional<std::string> pauseTemplate(const fnd::Json& value)
{
    if (!value.isText())
        return std::nullopt;
    const std::string& url = value.textValue();
    if (!url.empty() && !ADListModel::isUsableTemplate(url))
        return std::nullopt;
    return url;
}

} // namespace

ADListModel& ADListModel::sharedInstance()
{
    // Never deleted, so references to it stay valid even while other static objects are destroyed
    // at exit.
    static ADListModel* model = new ADListModel();
    return *model;
}

bool ADListModel::isUsableTemplate(const std::string& url)
{
    // Any other scheme would have the player open something that is no ad
    // server: a local file, another application, a custom handler.
    return net::parseUrl(url).has_value();
}

void ADListModel::parserADListModel(const fnd::Json& document)
{
    ADListModel& m = sharedInstance();
    const fnd::Json& t = document["qiro_iphone"];
    appendUrls(t["vodAdCall"], &m.vodCalls);
    appendUrls(t["vodAdAfter"], &m.vodAfters);
    m.vodPauses = pauseTemplate(t["vodAdPause"]);
    appendUrls(t["liveAdCall"], &m.liveCalls);
    m.livePauses = pauseTemplate(t["liveAdPause"]);
}
