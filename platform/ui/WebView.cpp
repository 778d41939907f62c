/*
 * Loads web pages through an HTTP client, follows redirects hop by hop, keeps a history and draws
 * the page as text. Requests, links, forms and history steps meet in navigate, which asks the
 * delegate and hands over to fetch; the reply comes back through received and ends in finished or
 * fail. m_pending holds the load under way and becomes m_request in finished, so a failed load
 * leaves the page shown as it was. The shared counter m_generation ties replies to loads:
 * cancelFetch raises it, and a callback carrying an older number does nothing.
 */
#include "ui/WebView.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "net/CredentialGate.h"
#include "net/HttpClient.h"
#include "net/UrlParts.h"
#include "ui/DrawContext.h"

namespace ui {

namespace {

net::HttpClient* g_client = nullptr;

net::HttpClient& client()
{
    return g_client ? *g_client : net::HttpClient::shared();
}

// Other 3xx statuses, such as 304, are not followed; their body is shown as a page.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Without a '#', find gives npos and substr keeps the whole text; "a/b#c" gives "a/b".
std::string withoutFragment(const std::string& url)
{
    return url.substr(0, url.find('#'));
}

bool isWeb(const std::string& url)
{
    return net::parseUrl(url).has_value();
}

// The size limit is recognised by how the client's message begins, so a change of that wording
// would turn the error into kWebErrorUnknown.
int codeFor(const net::HttpError& e)
{
    if (e.kind != net::HttpError::Kind::Transport)
        return kWebErrorUnknown;
    if (e.message.rfind("reply larger than", 0) == 0)
        return kWebErrorTooLarge;
    switch (e.code) {
    case 28: return kWebErrorTimedOut;         // operation timed out
    case 6: case 7: return kWebErrorCannotConnect; // could not resolve, could not connect
    default: return kWebErrorUnknown;
    }
}

// Lets evaluateScript compare whole strings: " document.title; " becomes "document.title", and a
// script of blanks alone becomes empty.
std::string trimScript(std::string s)
{
    while (!s.empty() && (s.back() == ';' || s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.pop_back();
    size_t a = s.find_first_not_of(" \t\n");
    return a == std::string::npos ? std::string() : s.substr(a);
}

constexpr size_t kMaxHistory = 100;
// Counted in bytes, so the cut can fall inside a UTF-8 character; draw tidies the end.
constexpr size_t kDrawnTextBytes = 16 * 1024;
constexpr double kLinkRowHeight = 28;

} // namespace

void WebView::setHttpClient(net::HttpClient* c)
{
    g_client = c;
}

WebView::WebView() : WebView(Rect()) {}

// The counter sits in shared memory so that callbacks can hold a weak pointer to it, which expires
// when the view is destroyed.
WebView::WebView(const Rect& frame) : View(frame), m_generation(std::make_shared<uint64_t>(0))
{
    setBackgroundColor(Color::whiteColor());
}

WebView::~WebView()
{
    cancelFetch();
}

void WebView::loadRequest(net::HttpRequest request)
{
    navigate(std::move(request), WebNavigationType::Other, -1);
}

void WebView::loadUrl(const std::string& url)
{
    net::HttpRequest r;
    r.url = url;
    loadRequest(std::move(r));
}

// The counter goes up before the client is told, so a callback that runs during or after the
// cancel is already out of date. It goes up even with no fetch running, which also drops a page
// posted by loadHtmlString.
void WebView::cancelFetch()
{
    ++*m_generation;
    if (m_fetch)
        client().cancel(m_fetch);
    m_fetch = 0;
}

void WebView::stopLoading()
{
    cancelFetch();
    m_loading = false;
}

// Returns false when the delegate refuses or the address is not a web one, true when the load is
// taken on. A historyIndex of -1 asks for a new history entry; it takes effect in finished, once
// the page is there.
bool WebView::navigate(net::HttpRequest request, WebNavigationType type, int historyIndex)
{
    // Keeps the view alive through the delegate calls below, which may release its last owner.
    ViewPtr keep = weak_from_this().lock();
    if (m_delegate && !m_delegate->webViewShouldStartLoad(*this, request, type))
        return false;
    // A move to another place in the page shown: nothing to fetch.
    if (!m_loading && type != WebNavigationType::Reload && request.method == "GET" &&
        request.url.find('#') != std::string::npos && !m_request.url.empty() &&
        withoutFragment(request.url) == withoutFragment(m_request.url)) {
        // Only the stored addresses change: from page "a/p", a request for "a/p#x" rewrites the
        // current history entry, with no start or finish call.
        m_request.url = request.url;
        if (m_index >= 0)
            m_history[(size_t)m_index].url = request.url;
        return true;
    }
    // Must come before m_pending is overwritten, since fail reports the address held there.
    if (m_loading)
        fail(kWebErrorCancelled, "replaced by another load");
    m_pending = std::move(request);
    if (!isWeb(m_pending.url)) {
        fail(kWebErrorUnsupportedUrl, "only http and https addresses load");
        return false;
    }
    m_redirects = 0;
    m_targetIndex = historyIndex;
    m_loading = true;
    if (m_delegate)
        m_delegate->webViewDidStartLoad(*this);
    // The delegate may have called stopLoading in the start call; then nothing is fetched.
    if (m_loading)
        fetch();
    return true;
}

// Sends a cleaned copy of m_pending: the fragment is cut and "a b" becomes "a%20b", while
// m_pending keeps the address as given. Runs once for the first request and again for each
// redirect followed.
void WebView::fetch()
{
    net::HttpRequest r = m_pending;
    r.followRedirects = false; // each hop is offered to the delegate
    r.maxBodyBytes = kMaxPageBytes;
    r.url = withoutFragment(r.url);
    for (size_t at = r.url.find(' '); at != std::string::npos; at = r.url.find(' ', at))
        r.url.replace(at, 1, "%20");
    // Cancel first, then read the counter: if it goes from 4 to 5, the callback carries 5, and a
    // later stop makes it 6, so a late reply is ignored.
    cancelFetch();
    uint64_t gen = *m_generation;
    std::weak_ptr<uint64_t> alive = m_generation;
    m_fetch = client().start(std::move(r), [this, gen, alive](const net::HttpResponse& response) {
        // The weak pointer is checked before any member is touched, because this may be gone by
        // now.
        auto g = alive.lock();
        if (!g || *g != gen)
            return;
        // Cleared before received, which may start the next hop; cancelFetch would otherwise
        // cancel a fetch that is already over.
        m_fetch = 0;
        received(response);
    });
}

void WebView::received(const net::HttpResponse& response)
{
    ViewPtr keep = weak_from_this().lock();
    using Kind = net::HttpError::Kind;
    // A Status error still carries a page, so it goes on; other kinds end the load.
    if (response.error && response.error.kind != Kind::Status) {
        fail(codeFor(response.error), response.error.message);
        return;
    }
    if (isRedirect(response.status) && response.headers.has("Location")) {
        // Counted before the test: 20 redirects are followed and the 21st fails.
        if (++m_redirects > kMaxRedirects) {
            fail(kWebErrorTooManyRedirects, "too many redirects");
            return;
        }
        net::HttpRequest next = m_pending;
        next.url = net::resolveUrl(m_pending.url, response.headers.get("Location"));
        int s = response.status;
        // A 303 turns the request into a GET, and 301 and 302 do so for a POST; 307 and 308 keep
        // method and body. The Content-Type goes with the body it described.
        if (s == 303 || ((s == 301 || s == 302) && next.method == "POST")) {
            next.method = "GET";
            next.body.clear();
            next.parts.clear();
            next.headers.remove("Content-Type");
        }
        // A form's fields or a caller's credentials never drop from https to
        // plain http, and fields go to another host only over https.
        bool credentials = next.carriesCredentials || next.headers.has("Cookie") || next.headers.has("Authorization");
        // Comes after the method change, so a POST turned into a GET no longer counts as carrying
        // fields, and before the headers are stripped, so credentials still count.
        if (!net::mayFollowRedirect(m_pending.url, next.url, !next.body.empty() || !next.parts.empty(), credentials)) {
            fail(kWebErrorFrameLoadInterrupted, "the redirect would send the form's fields in the clear");
            return;
        }
        // Credentials given for one site do not go to another.
        auto from = net::parseUrl(m_pending.url), to = net::parseUrl(next.url);
        // Scheme, host and port must all match; a move from http to https on the same host also
        // loses both headers.
        if (!from || !to || from->host != to->host || from->port != to->port || from->scheme != to->scheme) {
            next.headers.remove("Cookie");
            next.headers.remove("Authorization");
        }
        if (m_delegate && !m_delegate->webViewShouldStartLoad(*this, next, WebNavigationType::Redirect)) {
            fail(kWebErrorFrameLoadInterrupted, "the redirect was refused");
            return;
        }
        // Without this, a load the delegate stopped while being asked would fetch the next hop.
        if (!m_loading)
            return; // stopped by the delegate
        m_pending = std::move(next);
        if (!isWeb(m_pending.url)) {
            fail(kWebErrorUnsupportedUrl, "only http and https addresses load");
            return;
        }
        fetch();
        return;
    }
    // Any page the server sent, an error page too, is a page.
    finished(response.text(), m_pending.url);
}

// Makes the pending load the page shown. The delegate is called last, when page, request and
// history agree, so it may start another load from there.
void WebView::finished(const std::string& body, const std::string& finalUrl)
{
    m_page = HtmlPage::parse(body, finalUrl);
    m_request = m_pending;
    m_loading = false;
    // A reload or a back or forward step overwrites its own entry, which then holds the address
    // after redirects.
    if (m_targetIndex >= 0 && m_targetIndex < (int)m_history.size()) {
        m_index = m_targetIndex;
        m_history[(size_t)m_index] = m_request;
    } else {
        // Drops the entries ahead, then appends: with 5 entries at index 2, 3 stay, the new one is
        // the fourth and m_index is 3. Past kMaxHistory the oldest goes.
        m_history.resize((size_t)(m_index + 1));
        m_history.push_back(m_request);
        if (m_history.size() > kMaxHistory)
            m_history.erase(m_history.begin());
        m_index = (int)m_history.size() - 1;
    }
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->webViewDidFinishLoad(*this);
}

// The load is fully over before the delegate hears of it, so the delegate may start a new one from
// the call.
void WebView::fail(int code, const std::string& message)
{
    cancelFetch();
    m_loading = false;
    if (m_delegate)
        m_delegate->webViewDidFailLoad(*this, WebError{code, message, m_pending.url});
}

// Follows the same delegate steps as navigate but without the network, and ends in finished like a
// fetched page. An empty baseUrl stands as "about:blank", which reload skips.
void WebView::loadHtmlString(const std::string& html, const std::string& baseUrl)
{
    ViewPtr keep = weak_from_this().lock();
    net::HttpRequest r;
    r.url = baseUrl.empty() ? "about:blank" : baseUrl;
    if (m_delegate && !m_delegate->webViewShouldStartLoad(*this, r, WebNavigationType::Other))
        return;
    if (m_loading)
        fail(kWebErrorCancelled, "replaced by another load");
    m_pending = r;
    m_targetIndex = -1;
    m_loading = true;
    if (m_delegate)
        m_delegate->webViewDidStartLoad(*this);
    if (!m_loading)
        return;
    // Takes a fresh counter value, so a stop or another load before the posted turn discards this
    // text.
    cancelFetch();
    uint64_t gen = *m_generation;
    std::weak_ptr<uint64_t> alive = m_generation;
    // As a fetched page, it is there on a later turn of the loop.
    fnd::RunLoop::main().post([this, gen, alive, html] {
        auto g = alive.lock();
        if (g && *g == gen)
            finished(html, m_pending.url);
    });
}

// Repeats the stored request with its method and body, so a page reached by a POST posts again.
void WebView::reload()
{
    if (!m_request.url.empty() && isWeb(m_request.url))
        navigate(m_request, WebNavigationType::Reload, m_index);
}

// m_index moves in finished, so a refused or failed step leaves the position unchanged.
bool WebView::goBack()
{
    if (!canGoBack())
        return false;
    return navigate(m_history[(size_t)m_index - 1], WebNavigationType::BackForward, m_index - 1);
}

bool WebView::goForward()
{
    if (!canGoForward())
        return false;
    return navigate(m_history[(size_t)m_index + 1], WebNavigationType::BackForward, m_index + 1);
}

std::string WebView::evaluateScript(const std::string& script) const
{
    std::string s = trimScript(script);
    if (s == "document.title")
        return m_page.title();
    if (s == "document.location.href" || s == "window.location.href" || s == "location.href" || s == "document.URL")
        return m_request.url;
    return "";
}

bool WebView::followLink(const std::string& href)
{
    std::string resolved = net::resolveUrl(m_request.url, href);
    for (const HtmlLink& link : m_page.links()) {
        if (link.href != href && link.url != href && link.url != resolved)
            continue;
        net::HttpRequest r;
        r.url = link.url;
        return navigate(std::move(r), WebNavigationType::LinkClicked, -1);
    }
    return false;
}

// Sends the form's fields in page order, with given values in place of their own, then the values
// that match no field, sorted by name. False when the form does not exist or navigate refuses.
bool WebView::submitForm(size_t index, const std::map<std::string, std::string>& values)
{
    if (index >= m_page.forms().size())
        return false;
    const HtmlForm& form = m_page.forms()[index];
    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, std::string> rest = values;
    for (const HtmlFormField& f : form.fields) {
        auto it = rest.find(f.name);
        pairs.emplace_back(f.name, it != rest.end() ? it->second : f.value);
        // A given value is used once: fields a=1, a=2 with values a=9, z=3 give a=9, a=2, z=3.
        if (it != rest.end())
            rest.erase(it);
    }
    for (const auto& [n, v] : rest)
        pairs.emplace_back(n, v);
    net::HttpRequest r;
    if (form.method == "POST") {
        r.method = "POST";
        r.url = form.action;
        r.body = net::formEncode(pairs);
        r.headers.set("Content-Type", "application/x-www-form-urlencoded");
    } else {
        // The fields replace a query already in the action: "s?x=1#f" with q=a gives "s?q=a".
        std::string action = withoutFragment(form.action);
        r.url = action.substr(0, action.find('?')) + "?" + net::formEncode(pairs);
    }
    return navigate(std::move(r), WebNavigationType::FormSubmitted, -1);
}

// Up to two lines plus a gap of 8, or 0 without a title. draw takes the 8 off again for the text's
// own box.
double WebView::titleHeight() const
{
    if (m_page.title().empty())
        return 0;
    Rect b = bounds().insetBy(8, 8);
    return TextMetrics::size(m_page.title(), Font::boldSystem(17), Size(b.width(), kInfinity), LineBreakMode::WordWrap, 2)
               .height +
           8;
}

// Row i belongs to links()[i]; draw and touchesEnded both rely on that. Only whole rows count: an
// untitled view 100 high has 84 inside its margins, which holds 3 rows of 28.
std::vector<Rect> WebView::linkRects() const
{
    Rect b = bounds().insetBy(8, 8);
    std::vector<Rect> out;
    double y = b.y() + titleHeight();
    for (size_t i = 0; i < m_page.links().size() && y + kLinkRowHeight <= b.maxY(); ++i, y += kLinkRowHeight)
        out.push_back(Rect(b.x(), y, b.width(), kLinkRowHeight));
    return out;
}

void WebView::touchesEnded(const Touches& touches, const Event* event)
{
    if (touches.empty())
        return View::touchesEnded(touches, event);
    // The place where the first finger lifts decides the row.
    Point p = touches[0]->locationInView(this);
    std::vector<Rect> rows = linkRects();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contains(p)) {
            net::HttpRequest r;
            r.url = m_page.links()[i].url;
            navigate(std::move(r), WebNavigationType::LinkClicked, -1);
            return;
        }
}

void WebView::draw(DrawContext& ctx, const Rect&)
{
    // The page as plain text: its title, its links (a row each, to tap),
    // then its words.
    Rect b = bounds().insetBy(8, 8);
    double y = b.y();
    if (!m_page.title().empty()) {
        Font tf = Font::boldSystem(17);
        double h = titleHeight() - 8;
        ctx.drawText(m_page.title(), Rect(b.x(), y, b.width(), h), tf, Color::black(), TextAlignment::Left,
                     LineBreakMode::TruncateTail, 2);
        y += h + 8;
    }
    std::vector<Rect> rows = linkRects();
    for (size_t i = 0; i < rows.size(); ++i) {
        const HtmlLink& link = m_page.links()[i];
        ctx.drawText(link.text.empty() ? link.url : link.text, rows[i].insetBy(0, 3), Font::system(15),
                     Color::rgb255(0, 102, 204), TextAlignment::Left, LineBreakMode::TruncateTail, 1);
        y = rows[i].maxY();
    }
    if (m_page.text().empty() || y >= b.maxY())
        return;
    // A screenful of text is all that can show: the rest is not laid out.
    std::string text = m_page.text().substr(0, kDrawnTextBytes);
    // After a cut, removes the trailing continuation bytes and then their lead byte, so the last
    // multi-byte character goes whole; a cut after an ASCII character changes nothing.
    while (text.size() < m_page.text().size() && !text.empty() && ((unsigned char)text.back() >> 6) == 0x2)
        text.pop_back();
    if (text.size() < m_page.text().size() && !text.empty() && (unsigned char)text.back() >= 0xC0)
        text.pop_back();
    // The lines that only repeat a link drawn above are left out.
    std::string shown;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        bool repeated = false;
        // Compares with the links that got a row; a link that did not fit keeps its line in the
        // text.
        for (size_t i = 0; i < rows.size() && !repeated; ++i)
            repeated = !line.empty() && line == m_page.links()[i].text;
        if (!repeated)
            shown += (shown.empty() ? "" : "\n") + line;
    }
    ctx.drawText(shown, Rect(b.x(), y, b.width(), b.maxY() - y), Font::system(15), Color::darkGray(),
                 TextAlignment::Left, LineBreakMode::WordWrap, 0);
}

} // namespace ui
