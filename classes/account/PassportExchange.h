#pragma once
// One GET of the passport service as the account screens make it: caches
// bypassed, a 10-s time-out, the shared cookie store's handling, and any
// headers the screen adds. The body is gathered and handed over whole when
// the exchange has finished, so a reply split by the network reads as it
// was sent. Each exchange reports to its own callback (replies are routed
// by exchange, never by address), and keeps itself alive while it loads.
// An address that carries a password may go only to https or to this
// machine; nothing is sent otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/CookieStore.h"
#include "net/UrlConnection.h"

struct PassportReply {
    bool ok = false;  // an answer came (any status)
    int status = 0;
    std::string body; // the whole body
    std::string url;  // the address that answered
};

class PassportExchange : public std::enable_shared_from_this<PassportExchange>, private net::UrlConnectionDelegate {
public:
    static constexpr double kTimeout = 10;
    using Done = std::function<void(const PassportReply& reply)>;

    // Starts the GET; done runs once on the main loop unless cancelled.
    // carriesPassword: refuse (null, nothing sent) unless the address is
    // https or this machine's.
    static std::shared_ptr<PassportExchange> start(net::HttpRequest request, Done done, bool carriesPassword = false);
    // The request with the account screens' settings for url.
    static net::HttpRequest request(const std::string& url);
    // Sets the request's Cookie header to this one cookie alone, only as
    // the cookie store would send it to the request's own address (never a
    // Secure cookie over plain http, never to another site); else leaves
    // the header to the store.
    static void setCookieHeader(net::HttpRequest& request, const std::optional<net::Cookie>& cookie);
    // Cancels the exchange held in slot, if any, and puts in its place a GET
    // of the configuration's address named tag; nothing when it names none.
    static void restart(std::shared_ptr<PassportExchange>& slot, const char* tag, Done done);

    ~PassportExchange() override;
    // Nothing is reported any more.
    void cancel();
    bool isLoading() const { return (bool)m_connection; }

private:
    PassportExchange() = default;
    void connectionDidReceiveResponse(net::UrlConnection& c, const net::HttpClient::ResponseHead& response) override;
    void connectionDidReceiveData(net::UrlConnection& c, const std::string& data) override;
    void connectionDidFinishLoading(net::UrlConnection& c) override;
    void connectionDidFail(net::UrlConnection& c, const net::HttpError& error) override;
    void end(const PassportReply& reply);

    std::unique_ptr<net::UrlConnection> m_connection;
    PassportReply m_reply;
    Done m_done;
    std::shared_ptr<PassportExchange> m_self;
};
