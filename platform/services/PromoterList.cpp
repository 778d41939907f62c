/*
 * Turns the wall's JSON replies into Promoter records, reports clicks and keeps a paged list of
 * one slot's apps. PromoterList runs one request at a time: load asks for a page, and its reply
 * appends to m_apps, moves m_pages on and tells the delegate. The banner shares the fetching,
 * parsing and click functions but keeps its own state. PromoterImageView supplies the icon with
 * its placeholder.
 */
#include "services/PromoterList.h"

#include "foundation/Digest.h"
#include "net/HttpClient.h"
#include "services/ServiceHttp.h"
#include "ui/Application.h"

namespace svc {

namespace {

std::string textField(const fnd::Json& j, const char* key)
{
    return j[key].isText() ? j[key].textValue() : "";
}

} // namespace

std::vector<Promoter> parsePromoters(const fnd::Json& reply)
{
    std::vector<Promoter> out;
    for (const fnd::Json& a : reply["apps"].items()) {
        // Skipped entries take no index: from an object, a number and an object, the second object
        // becomes app 1.
        if (!a.isObject())
            continue;
        out.push_back({textField(a, "title"), textField(a, "ad_words"), textField(a, "icon"), textField(a, "url"), a});
    }
    return out;
}

void reportPromoterClick(const std::string& slot, size_t index, const Promoter& app)
{
    // Only the opening depends on the address; the click is posted either way.
    if (isWebAddress(app.url))
        ui::Application::shared().openURL(app.url);
    fnd::Json body = fnd::Json::object();
    body.set("slot", slot).set("index", (long long)index).set("title", app.title).set("url", app.url);
    // The reply is ignored and the callback captures nothing, so no caller has to outlive the
    // request.
    httpClient().postJson(serviceUrl("appwall_server", "click"), body, [](const net::HttpResponse&) {});
}

net::RequestId fetchWallReply(net::HttpClient& client, const std::string& url,
                              std::function<void(const fnd::Json* reply, const std::string& error)> done)
{
    return client.get(url, [done](const net::HttpResponse& r) {
        // doc lives only for this callback, so done must copy whatever it wants to keep from the
        // pointer.
        auto doc = r.ok() ? fnd::Json::parse(r.body) : std::nullopt;
        if (doc && doc->isObject())
            done(&*doc, "");
        else
            done(nullptr, r.ok() ? "the wall's reply is not a list of apps" : "the wall did not answer");
    });
}

PromoterList::PromoterList(std::string slot) : m_slot(std::move(slot)) {}

PromoterList::~PromoterList()
{
    if (m_request && m_client)
        m_client->cancel(m_request);
}

void PromoterList::startLoading()
{
    if (isLoading())
        return;
    // The old pages go before the new reply arrives, so a failed reload leaves the list empty.
    m_apps.clear();
    m_allLoaded = false;
    m_pages = 0;
    load(1);
}

void PromoterList::requestMorePromoter()
{
    if (isLoading() || m_allLoaded)
        return;
    // m_pages moves only on success, so after page 3 fails with two pages loaded, the next call
    // asks for page 3 again.
    load(m_pages + 1);
}

void PromoterList::load(int page)
{
    std::string url = serviceUrl("appwall_server", "list") + "?slot=" + fnd::percentEscapeComponent(m_slot) +
                      "&page=" + std::to_string(page);
    std::weak_ptr<int> alive = m_alive;
    m_client = &httpClient();
    m_request = fetchWallReply(*m_client, url, [this, alive, page](const fnd::Json* doc, const std::string& error) {
        if (alive.expired())
            return;
        m_request = 0;
        if (!doc) {
            if (m_delegate)
                m_delegate->promoterListDidFail(*this, error);
            return;
        }
        std::vector<Promoter> fresh = parsePromoters(*doc);
        // m_apps never exceeds the limit, so the subtraction cannot wrap. With 990 apps held and
        // 25 new ones, 10 are kept.
        if (fresh.size() > kMaxPromoters - m_apps.size())
            fresh.resize(kMaxPromoters - m_apps.size());
        m_apps.insert(m_apps.end(), fresh.begin(), fresh.end());
        m_pages = page;
        m_allLoaded = !(*doc)["more"].asBool() || m_apps.size() >= kMaxPromoters;
        // fresh is separate from m_apps and already trimmed, so it stays valid even if the
        // delegate restarts the list.
        if (m_delegate)
            m_delegate->promoterListDidLoad(*this, fresh);
    });
}

bool PromoterList::didClickPromoterAtIndex(size_t index)
{
    if (index >= m_apps.size())
        return false;
    reportPromoterClick(m_slot, index, m_apps[index]);
    return true;
}

void PromoterImageView::setImageURL(const std::string& url)
{
    setImageUrl(url, placeholder());
}

ui::Image PromoterImageView::placeholder()
{
    // Built on first use and then shared by all icons.
    static ui::Image img = ui::Image::withColor(ui::Color::lightGray(), ui::Size(48, 48), 2);
    return img;
}

} // namespace svc
