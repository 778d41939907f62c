#pragma once
// The app-promotion wall's client: the promoted apps of one slot, loaded
// page by page from the configured wall service (setting appwall_server):
//   GET  <wall>/list?slot=S&page=N  -> {"apps": [{"title", "ad_words", "icon", "url"}], "more": bool}
//   GET  <wall>/banner?slot=S       -> {"apps": [...]}
//   POST <wall>/click               {"slot", "index", "title", "url"}
// Replies reach the delegate on the main loop; destroying the list cancels
// its load. A click opens the app's address (http(s) only) and reports it.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "net/HttpTypes.h"
#include "ui/ImageView.h"

namespace net {
class HttpClient;
}

namespace svc {

struct Promoter {
    std::string title;
    std::string adWords;
    std::string icon;
    std::string url;
    fnd::Json raw; // the record as the service sent it
};

// The apps of a reply's "apps" list (a value that is not a list: none;
// fields that are not texts read as "").
std::vector<Promoter> parsePromoters(const fnd::Json& reply);
// Opens the app's address when it is http(s) and reports the click.
void reportPromoterClick(const std::string& slot, size_t index, const Promoter& app);
// GETs a wall address; done gets the reply object, or null and why not.
net::RequestId fetchWallReply(net::HttpClient& client, const std::string& url,
                              std::function<void(const fnd::Json* reply, const std::string& error)> done);

class PromoterList;

// Not owned by the list; clear it before the delegate goes.
class PromoterListDelegate {
public:
    virtual ~PromoterListDelegate() = default;
    virtual void promoterListDidLoad(PromoterList& list, const std::vector<Promoter>& newApps) {}
    virtual void promoterListDidFail(PromoterList& list, const std::string& error) {}
};

class PromoterList {
public:
    // The list keeps at most this many apps; a longer slot counts as all loaded.
    static constexpr size_t kMaxPromoters = 1000;

    explicit PromoterList(std::string slot);
    ~PromoterList();
    PromoterList(const PromoterList&) = delete;
    PromoterList& operator=(const PromoterList&) = delete;

    const std::string& slot() const { return m_slot; }
    PromoterListDelegate* delegate() const { return m_delegate; }
    void setDelegate(PromoterListDelegate* d) { m_delegate = d; }

    // The first page; ignored while a page is loading.
    void startLoading();
    // The next page; ignored while one is loading or when all are loaded.
    void requestMorePromoter();
    const std::vector<Promoter>& promoters() const { return m_apps; }
    bool isAllLoaded() const { return m_allLoaded; }
    bool isLoading() const { return m_request != 0; }
    int pagesLoaded() const { return m_pages; }

    // Opens app index's address (http(s) only) and reports the click.
    // False (nothing happens) for an index beyond the loaded apps.
    bool didClickPromoterAtIndex(size_t index);

private:
    void load(int page);

    std::string m_slot;
    PromoterListDelegate* m_delegate = nullptr;
    std::vector<Promoter> m_apps;
    bool m_allLoaded = false;
    int m_pages = 0;
    net::RequestId m_request = 0;
    net::HttpClient* m_client = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// An app's icon: the wall's placeholder until the picture arrives.
class PromoterImageView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    const char* className() const override { return "PromoterImageView"; }
    void setImageURL(const std::string& url);
    static ui::Image placeholder();
};

} // namespace svc
