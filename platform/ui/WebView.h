#pragma once
// A web page over real HTTP (platform/net, the shared cookie store): http
// and https only. Every navigation is offered to the delegate first, the
// first load, each redirect the server answers (its Location resolved,
// fragment kept), each followed link and submitted form; a refused one is
// neither fetched nor followed. There is no script engine and no layout
// engine: the page is read into a headless model (title, text, links,
// forms) and drawn as plain text; "document.title" is answered from the
// page's <title>.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/HttpTypes.h"
#include "ui/HtmlPage.h"
#include "ui/View.h"

namespace net {
class HttpClient;
}

namespace ui {

class WebView;

enum class WebNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
    // A redirect the server answered.
    Redirect = 6,
};

// Error codes of failed loads.
inline constexpr int kWebErrorCancelled = -999;      // another load took its place
inline constexpr int kWebErrorUnknown = -1;
inline constexpr int kWebErrorTimedOut = -1001;
inline constexpr int kWebErrorUnsupportedUrl = -1002; // not http or https
inline constexpr int kWebErrorCannotConnect = -1004;
inline constexpr int kWebErrorTooManyRedirects = -1007;
inline constexpr int kWebErrorTooLarge = -1103;
inline constexpr int kWebErrorFrameLoadInterrupted = 102; // the delegate refused a redirect

struct WebError {
    int code = 0;
    std::string message;
    std::string url;
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoad(WebView& view, const net::HttpRequest& request, WebNavigationType type)
    {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& view) {}
    virtual void webViewDidFinishLoad(WebView& view) {}
    virtual void webViewDidFailLoad(WebView& view, const WebError& error) {}
};

class WebView : public View {
public:
    static constexpr int kMaxRedirects = 20;
    static constexpr size_t kMaxPageBytes = 8u << 20;

    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;
    const char* className() const override { return "WebView"; }

    WebViewDelegate* delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes (or stop loading).
    void setDelegate(WebViewDelegate* d) { m_delegate = d; }

    // Offered to the delegate as Other; a page still loading gives way
    // (it fails with kWebErrorCancelled).
    void loadRequest(net::HttpRequest request);
    void loadUrl(const std::string& url);
    // The page from text, as if it came from baseUrl.
    void loadHtmlString(const std::string& html, const std::string& baseUrl);
    // Drops the load in flight without telling the delegate.
    void stopLoading();
    void reload();
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index + 1 < (int)m_history.size(); }
    bool goBack();
    bool goForward();
    bool isLoading() const { return m_loading; }

    // The request of the page shown, or of the one loading.
    const net::HttpRequest& request() const { return m_loading ? m_pending : m_request; }
    // The address of the page shown (after its redirects).
    const std::string& url() const { return m_request.url; }
    const HtmlPage& page() const { return m_page; }
    const std::string& title() const { return m_page.title(); }
    // "document.title" and "location.href" (with "document." or "window.")
    // are answered; any other script gives "".
    std::string evaluateScript(const std::string& script) const;

    // A person following a link of the page, by its href as written or
    // resolved; false when the page has no such link or it was refused.
    bool followLink(const std::string& href);
    // A person submitting form `index` with some fields filled in.
    bool submitForm(size_t index, const std::map<std::string, std::string>& values = {});

    bool scalesPageToFit = false;

    // Where the page's links are drawn (one row each under the title, as
    // many as fit), in the view's coordinates; a tap on a row follows it.
    std::vector<Rect> linkRects() const;
    void touchesEnded(const Touches& touches, const Event* event) override;

    // The client pages load through (the shared one unless set).
    static void setHttpClient(net::HttpClient* client);

    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    // The title's height and the top of the first link row.
    double titleHeight() const;
    bool navigate(net::HttpRequest request, WebNavigationType type, int historyIndex);
    void fetch();
    void received(const net::HttpResponse& response);
    void fail(int code, const std::string& message);
    void finished(const std::string& body, const std::string& finalUrl);
    void cancelFetch();

    WebViewDelegate* m_delegate = nullptr;
    net::HttpRequest m_request; // the page shown
    net::HttpRequest m_pending; // the page loading
    bool m_loading = false;
    int m_redirects = 0;
    int m_targetIndex = -1; // history entry the load goes to (-1: a new one)
    uint64_t m_fetch = 0;
    std::shared_ptr<uint64_t> m_generation;
    HtmlPage m_page;
    std::vector<net::HttpRequest> m_history;
    int m_index = -1;
};

} // namespace ui
