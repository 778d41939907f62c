/*
 * Builds a poster tile from parts that are created when first asked for and placed at each layout.
 * The reuse identifier, kept from construction, decides both how many lines the title may take and
 * how much height it gets. Layout asks for each part, so a tile that has been laid out has all of
 * them.
 */
#include "TMPhotoQuiltViewCell.h"

#include "BrowseLook.h"

TMPhotoQuiltViewCell::TMPhotoQuiltViewCell(const std::string& reuseIdentifier)
    : ui::GridViewCell(reuseIdentifier), m_idStr(reuseIdentifier)
{
    setBackgroundColor(ui::Color::clear());
}

ui::ImageView& TMPhotoQuiltViewCell::photoView()
{
    if (!m_photoView) {
        m_photoView = browse::filledPicture(ui::Rect());
        m_photoView->setUserInteractionEnabled(false);
        addSubview(m_photoView);
    }
    return *m_photoView;
}

ui::Label& TMPhotoQuiltViewCell::titleLabel()
{
    if (!m_titleLabel) {
        m_titleLabel = browse::makeLabel(ui::Rect(), ui::Font::system(17), ui::Color::whiteColor());
        m_titleLabel->setUserInteractionEnabled(false);
        // Decided once, when the label is made; the identifier has no setter, so a reused tile
        // keeps its kind of title.
        if (m_idStr == kTwoLines) {
            m_titleLabel->setNumberOfLines(2);
            m_titleLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
        } else {
            m_titleLabel->setNumberOfLines(0);
        }
        addSubview(m_titleLabel);
    }
    return *m_titleLabel;
}

ui::Button& TMPhotoQuiltViewCell::deleteBtn()
{
    if (!m_deleteBtn) {
        m_deleteBtn = std::make_shared<ui::Button>(ui::Rect());
        m_deleteBtn->setBackgroundImage(ui::Image::named("6shoucang-button-delete2@2x.png"), ui::StateNormal);
        m_deleteBtn->setBackgroundColor(ui::Color::clear());
        // Starts hidden, so whoever fills the tile must show it for edit mode.
        m_deleteBtn->setHidden(true);
        addSubview(m_deleteBtn);
    }
    return *m_deleteBtn;
}

ui::Button& TMPhotoQuiltViewCell::bgBtn()
{
    if (!m_bgBtn) {
        m_bgBtn = std::make_shared<ui::Button>(ui::Rect());
        m_bgBtn->setBackgroundColor(ui::Color::clear());
        addSubview(m_bgBtn);
    }
    return *m_bgBtn;
}

void TMPhotoQuiltViewCell::layoutSubviews()
{
    ui::GridViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    // The tile's height alone picks the picture: 149 gives 103, 150 gives 178. A one-line tile 127
    // high is thus filled exactly, 103 + 24.
    const double pictureHeight = b.height() < 150 ? 103 : 178;
    photoView().setFrame(ui::Rect(b.x(), b.y(), b.width(), pictureHeight));
    const double titleHeight = m_idStr == kTwoLines ? 47 : 24;
    titleLabel().setFrame(ui::Rect(3, b.y() + pictureHeight, b.width() - 3, titleHeight));
    deleteBtn().setFrame(ui::Rect(b.x() + b.width() - 23, b.y(), 25, 25));
    bgBtn().setFrame(b);
}
