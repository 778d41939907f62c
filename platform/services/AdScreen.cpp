#include "services/AdScreen.h"

#include "ui/Font.h"

namespace svc {

AdScreen::AdScreen(std::string clickUrl, std::function<void()> onClose)
    : m_url(std::move(clickUrl)), m_onClose(std::move(onClose))
{
}

void AdScreen::viewDidLoad()
{
    ui::ViewPtr v = view();
    v->setBackgroundColor(ui::Color::whiteColor());
    ui::Rect b = v->bounds();
    m_label = std::make_shared<ui::Label>(ui::Rect(10, 60, b.size.width - 20, 60));
    m_label->setText(m_url);
    m_label->setNumberOfLines(0);
    m_label->setTextColor(ui::Color::black());
    m_label->setFont(ui::Font::system(14));
    v->addSubview(m_label);
    m_close = std::make_shared<ui::Button>(ui::Rect(10, 20, 80, 32), ui::ButtonType::System);
    m_close->setTitle("Close");
    m_close->addTarget(this, [this](ui::Control&) { close(); }, ui::TouchUpInside);
    v->addSubview(m_close);
}

void AdScreen::close()
{
    if (m_onClose) {
        auto done = std::move(m_onClose);
        m_onClose = nullptr;
        done();
    }
}

} // namespace svc
