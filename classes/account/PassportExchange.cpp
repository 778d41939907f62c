/*
 * Runs one request and reports its outcome through a callback. start creates the object and its
 * connection, the connection's callbacks gather the reply in m_reply, and end hands it over. From
 * start until end or cancel the object holds a reference to itself in m_self, so it survives a
 * caller that drops its pointer.
 */
#include "PassportExchange.h"

#include <optional>

#include "AppDelegate.h"
#include "net/CredentialGate.h"

net::HttpRequest PassportExchange::request(const std::string& url)
{
    net::HttpRequest r;
    r.url = url;
    // The client keeps no cache, so none is read.
    r.timeout = kTimeout;
    r.handleCookies = true;
    return r;
}

void PassportExchange::setCookieHeader(net::HttpRequest& request, const std::optional<net::Cookie>& cookie)
{
    if (!cookie)
        return;
    // The given cookie serves only to find its match by name, domain and path; the value sent is
    // the store's current one.
    for (const net::Cookie& c : net::CookieStore::shared().cookiesFor(request.url))
        if (c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path) {
            request.headers.set("Cookie", net::CookieStore::headerFor({c}));
            return;
        }
}

void PassportExchange::restart(std::shared_ptr<PassportExchange>& slot, const char* tag, Done done)
{
    // The old exchange is cancelled first, so its callback cannot run beside the new one. The slot
    // stays empty when the tag has no address.
    if (slot)
        slot->cancel();
    slot.reset();
    std::optional<std::string> url = AppDelegate::sharedInstance().urlByTag(tag);
    if (!url)
        return;
    slot = start(request(*url), std::move(done));
}

std::shared_ptr<PassportExchange> PassportExchange::start(net::HttpRequest request, Done done, bool carriesPassword)
{
    // A password goes only where nobody on the way reads it.
    if (carriesPassword && !net::mayCarryCredentials(request.url))
        return nullptr;
    request.carriesCredentials = request.carriesCredentials || carriesPassword;
    std::shared_ptr<PassportExchange> e(new PassportExchange());
    e->m_done = std::move(done);
    e->m_self = e;
    net::UrlConnectionDelegate* d = e.get();
    e->m_connection = std::make_unique<net::UrlConnection>(std::move(request), d);
    return e;
}

PassportExchange::~PassportExchange() = default;

void PassportExchange::cancel()
{
    auto self = std::move(m_self);
    m_connection.reset();
    m_done = nullptr;
}

void PassportExchange::connectionDidReceiveResponse(net::UrlConnection&, const net::HttpClient::ResponseHead& response)
{
    m_reply.ok = true;
    m_reply.status = response.status;
    m_reply.url = response.url;
    // A further response head starts the body afresh.
    m_reply.body.clear();
}

void PassportExchange::connectionDidReceiveData(net::UrlConnection&, const std::string& data)
{
    m_reply.body += data;
}

void PassportExchange::connectionDidFinishLoading(net::UrlConnection&)
{
    end(m_reply);
}

void PassportExchange::connectionDidFail(net::UrlConnection&, const net::HttpError&)
{
    // A default reply has ok false and status 0, so a partly received body is not passed on.
    end(PassportReply{});
}

void PassportExchange::end(const PassportReply& reply)
{
    // The reply may be m_reply itself, so this local reference must hold the object until done
    // returns. The callback is moved out first and therefore cannot run twice.
    auto self = std::move(m_self);
    m_connection.reset();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(reply);
}
