/*
 * Loads one slot's promoted apps and shows them in turn in a single icon, title and text row.
 * startLoading stops the rotation and asks the wall; a good reply replaces m_apps, shows the first
 * app and starts the timer again. The timer and the reply both go through show, which keeps
 * m_index in step with the labels, and a tap is credited to the app at m_index.
 */
#include "services/PromoterBanner.h"

#include "foundation/Digest.h"
#include "net/HttpClient.h"
#include "services/ServiceHttp.h"
#include "ui/Font.h"

namespace svc {

PromoterBannerView::PromoterBannerView(const ui::Rect& frame, std::string slot) : ui::View(frame), m_slot(std::move(slot))
{
    m_icon = std::make_shared<PromoterImageView>();
    m_icon->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_title = std::make_shared<ui::Label>();
    m_title->setFont(ui::Font::boldSystem(15));
    m_words = std::make_shared<ui::Label>();
    m_words->setFont(ui::Font::system(12));
    m_words->setNumberOfLines(2);
    for (const ui::ViewPtr& v : std::vector<ui::ViewPtr>{m_icon, m_title, m_words}) {
        // The children ignore touches, leaving taps to the banner's own touchesEnded.
        v->setUserInteractionEnabled(false);
        addSubview(v);
    }
    setClipsToBounds(true);
    layoutSubviews();
}

PromoterBannerView::~PromoterBannerView()
{
    // The timer's closure holds a plain this, so the rotation ends with the banner.
    m_rotation.invalidate();
    if (m_request && m_client)
        m_client->cancel(m_request);
}

void PromoterBannerView::layoutSubviews()
{
    ui::Rect b = bounds();
    // Keeps 8 points above and below the icon, up to a side of 64. A height of 50 gives side 34 at
    // y = 8, and the texts start at x = 54.
    double side = std::min(64.0, std::max(0.0, b.size.height - 16));
    m_icon->setFrame(ui::Rect(10, (b.size.height - side) / 2, side, side));
    double x = 20 + side, w = std::max(0.0, b.size.width - x - 10);
    m_title->setFrame(ui::Rect(x, b.size.height / 2 - 22, w, 20));
    m_words->setFrame(ui::Rect(x, b.size.height / 2, w, 32));
}

void PromoterBannerView::startLoading()
{
    if (m_request && m_client)
        m_client->cancel(m_request);
    // The old apps stay on show until a good reply comes; after a failure they remain, without
    // rotating.
    m_rotation.invalidate();
    std::string url = serviceUrl("appwall_server", "banner") + "?slot=" + fnd::percentEscapeComponent(m_slot);
    std::weak_ptr<int> alive = m_alive;
    m_client = &httpClient();
    m_request = fetchWallReply(*m_client, url, [this, alive](const fnd::Json* doc, const std::string& error) {
        if (alive.expired())
            return;
        // Cleared before the delegate is called, so it can start another load from its callback.
        m_request = 0;
        if (!doc) {
            if (m_delegate)
                m_delegate->promoterBannerDidFail(*this, error);
            return;
        }
        m_apps = parsePromoters(*doc);
        if (m_apps.size() > kMaxPromoters)
            m_apps.resize(kMaxPromoters);
        show(0);
        // A single app or an interval of zero or less gets no timer. With three apps the index
        // runs 0, 1, 2, 0.
        if (m_apps.size() > 1 && m_interval > 0)
            m_rotation = fnd::RunLoop::main().scheduleRepeating(m_interval, [this, alive] {
                if (!alive.expired() && !m_apps.empty())
                    show((m_index + 1) % m_apps.size());
            });
        if (m_delegate)
            m_delegate->promoterBannerDidLoad(*this);
    });
}

void PromoterBannerView::show(size_t index)
{
    m_index = index;
    // Reached through show(0) when the reply held no apps, and blanks what was shown before.
    if (index >= m_apps.size()) {
        m_title->setText("");
        m_words->setText("");
        m_icon->setImageURL("");
        return;
    }
    const Promoter& app = m_apps[index];
    m_title->setText(app.title);
    m_words->setText(app.adWords);
    m_icon->setImageURL(app.icon);
}

void PromoterBannerView::touchesEnded(const ui::Touches& touches, const ui::Event* event)
{
    if (m_apps.empty() || m_index >= m_apps.size())
        return;
    for (ui::Touch* t : touches)
        if (pointInside(t->locationInView(this), event)) {
            size_t index = m_index;
            // Copied before the delegate runs, since it may destroy the banner; from there on only
            // these locals are used.
            Promoter app = m_apps[index];
            std::string slot = m_slot;
            if (m_delegate)
                m_delegate->promoterBannerDidClick(*this, index);
            reportPromoterClick(slot, index, app);
            return;
        }
}

} // namespace svc
