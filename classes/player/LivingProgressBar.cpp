#include "LivingProgressBar.h"

#include "AppUtily.h"
#include "ui/Animation.h"

LivingProgressBar::LivingProgressBar(const ui::Rect& frame) : ui::View(frame)
{
    setBackgroundColor(ui::Color::clear());
    m_fill = std::make_shared<ui::Label>(ui::Rect(0, 0, 0, frame.height()));
    HexColor blue = AppUtily::hex2RGB("#009ce5");
    m_fill->setBackgroundColor(ui::Color::rgba(blue.red, blue.green, blue.blue));
    addSubview(m_fill);
}

void LivingProgressBar::setProgress(int progress, int maxValue)
{
    double width = 0;
    // Elapsed time read before the programme's start gives no fill rather
    // than a fill of negative width.
    if (maxValue >= 1 && progress > 0)
        width = (double)progress * bounds().width() / maxValue;
    ui::animate(0, [&] { m_fill->setFrame(ui::Rect(0, 0, width, bounds().height())); });
}
