/*
 * Turns the client's single completion into a sequence of delegate calls: response, data pieces,
 * then finish, or one failure. The delegate may destroy the connection in any call, so a shared
 * flag is tested before the object is touched again.
 */
#include "net/UrlConnection.h"

#include <algorithm>
#include <atomic>

namespace net {

namespace {
std::atomic<size_t> g_chunk{0};
}

void UrlConnection::setDeliveryChunkSize(size_t n)
{
    g_chunk = n;
}

UrlConnection::UrlConnection(HttpRequest request, UrlConnectionDelegate* delegate, bool startNow, HttpClient* client)
    : m_request(std::move(request)),
      m_delegate(delegate),
      m_client(client ? client : &HttpClient::shared()),
      m_alive(std::make_shared<bool>(true))
{
    if (startNow)
        start();
}

UrlConnection::~UrlConnection()
{
    *m_alive = false;
    cancel();
}

void UrlConnection::start()
{
    if (m_id)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // The request is passed as a copy, so m_request stays whole for a later start().
    m_id = m_client->start(m_request, [this, alive](const HttpResponse& r) {
        // The delegate may destroy the connection in any of its calls.
        auto still = [&alive] {
            // Reads the callback's own weak pointer, not a member, since this may already be gone.
            auto a = alive.lock();
            return a && *a;
        };
        if (!still())
            return;
        // Cleared before any delegate call, so start() is possible again from inside one.
        m_id = 0;
        UrlConnectionDelegate* d = m_delegate;
        if (!d)
            return;
        if (r.error && r.error.kind != HttpError::Kind::Status) {
            d->connectionDidFail(*this, r.error);
            return;
        }
        d->connectionDidReceiveResponse(*this, HttpClient::ResponseHead{r.url, r.status, r.headers});
        if (!still())
            return;
        size_t chunk = g_chunk.load();
        for (size_t at = 0; at < r.body.size();) {
            // With chunk 4, a 10-byte body arrives as 4, 4 and 2 bytes; an empty body gives no
            // data call.
            size_t n = chunk ? std::min(chunk, r.body.size() - at) : r.body.size();
            d->connectionDidReceiveData(*this, r.body.substr(at, n));
            if (!still())
                return;
            at += n;
        }
        d->connectionDidFinishLoading(*this);
    });
}

void UrlConnection::cancel()
{
    if (m_id) {
        m_client->cancel(m_id);
        m_id = 0;
    }
}

} // namespace net
