#include "services/AdScreen.h"

#include "ui/Font.h"

namespace svc {

AdScreen::AdScreen(std::string clickUrl, std::function<bool()> onClose)
    : m_url(std::move(clickUrl)), m_onClose(std::move(onClose))
{
}

void AdScreen::viewDidLoad()
{
    ui::ViewPtr v = view();
    v->setBackgroundColor(ui::Color::whiteColor());
    ui::Rect b = v->bounds();
    m_label = std::make_shared<ui::Label>(ui::Rect(100, 20, b.size.width - 110, 32));
    m_label->setText(m_url);
    m_label->setTextColor(ui::Color::black());
    m_label->setFont(ui::Font::system(12));
    v->addSubview(m_label);
    m_web = std::make_shared<ui::WebView>(ui::Rect(0, 60, b.size.width, b.size.height - 60));
    m_web->scalesPageToFit = true;
    v->addSubview(m_web);
    m_web->loadUrl(m_url);
    m_close = std::make_shared<ui::Button>(ui::Rect(10, 20, 80, 32), ui::ButtonType::System);
    m_close->setTitle("Close");
    m_close->addTarget(this, [this](ui::Control&) { close(); }, ui::TouchUpInside);
    v->addSubview(m_close);
}

void AdScreen::close()
{
    if (m_web)
        m_web->stopLoading();
    auto keep = weak_from_this().lock(); // the dismissal may drop the last owner
    if (m_onClose && m_onClose())
        return;
    // No banner to take it (its owner released it while the page showed):
    // the page still closes; once on its way out it has no presenter.
    if (presentingViewController())
        dismissViewController(true);
}

} // namespace svc
