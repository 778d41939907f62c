/*
 * Builds the whole row once in the constructor and leaves the placing of the icon and the two
 * texts to layoutSubviews, which works from the row's current size. The button and the separator
 * line keep the frames given at construction. The row's owner fills in the texts, and setImageURL
 * hands the icon's address to the image view.
 */
#include "UMTableViewCell.h"

#include "AppUtily.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

UMTableViewCell::UMTableViewCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Subtitle, reuseIdentifier)
{
    textLabel()->setFont(ui::Font::system(15));
    textLabel()->setTextColor(ui::Color::whiteColor());
    textLabel()->setBackgroundColor(ui::Color::clear());
    detailTextLabel()->setFont(ui::Font::system(12));
    detailTextLabel()->setTextColor(ui::Color::rgb255(100, 100, 100));
    detailTextLabel()->setBackgroundColor(ui::Color::clear());

    // A provisional frame: layoutSubviews replaces it.
    m_image = std::make_shared<svc::PromoterImageView>(ui::Rect(20, 6, 48, 48));
    m_image->setAutoresizingMask(ui::FlexibleHeight);
    m_image->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_image->layer().setBorderWidth(0.8);
    m_image->layer().setBorderColor(ui::Color::rgba(0.2, 0.2, 0.2, 0.5));

    m_download = std::make_shared<ui::Button>(ui::Rect(270, 21, 40, 25));
    m_download->setBackgroundImage(AppUtily::loadBundleImage("1sousuo-bianji@2x.png"), ui::StateNormal);
    m_download->setBackgroundImage(AppUtily::loadBundleImage("bofang-lanse-button@2x.png"), ui::StateHighlighted);
    m_download->setTitle("下载", ui::StateNormal);
    m_download->titleLabel()->setFont(ui::Font::system(15));

    auto selected = std::make_shared<ui::View>(bounds());
    selected->setBackgroundColor(ui::Color::rgba(0.4, 0.4, 0.8, 0.4));
    setSelectedBackgroundView(selected);

    auto line = std::make_shared<ui::ImageView>(ui::Rect(0, 70, 450, 1));
    line->setImage(AppUtily::loadBundleImage("lanmu_line1.png"));
    contentView()->addSubview(m_image);
    contentView()->addSubview(m_download);
    contentView()->addSubview(line);
}

void UMTableViewCell::setImageURL(const std::string& url)
{
    m_image->setImageURL(url);
}

void UMTableViewCell::layoutSubviews()
{
    // The base goes first, as it may place the built-in labels itself and would then overwrite the
    // frames set below.
    ui::TableViewCell::layoutSubviews();
    double h = bounds().height(), w = bounds().width();
    // Centres the icon vertically. In a row 70 high it starts at (70 - 48) / 2 = 11, the texts
    // start at x = 15 + 48 + 15 = 78, the name spans 11 to 28 and the pitch 32 to 60.
    m_image->setFrame(ui::Rect(15, (h - 48) / 2, 48, 48));
    m_image->layer().setCornerRadius(9);
    m_image->setClipsToBounds(true);
    ui::Rect icon = m_image->frame();
    double x = icon.maxX() + 15;
    textLabel()->setFrame(ui::Rect(x, (h - 48) / 2, w - 120, 17));
    // Zero lifts the line limit, so the pitch wraps within its 28 points and is cut at the tail.
    detailTextLabel()->setNumberOfLines(0);
    detailTextLabel()->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    detailTextLabel()->setFrame(ui::Rect(x, textLabel()->frame().maxY() + 4, w - 125, 28));
}
