#pragma once
// The row of one live channel: logo, live thumbnail, channel name,
// now-playing line and the on-air bar. The lists fill every part of it
// (the live tab, the search overlay, the favourites); the cell has no
// behaviour of its own. Made from the nib "ZhiboModelCell", whose content
// view also holds the row's background panel (tag 100).
#include <memory>

#include "LivingProgressBar.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"
#include "ui/Nib.h"

class ZhiboModelCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "ZhiboModelCell";
    static constexpr const char* kReuseIdentifier = "ZhiboModelCell";
    static constexpr int kBackgroundTag = 100;
    static constexpr double kHeight = 105;

    explicit ZhiboModelCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            const std::string& reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "ZhiboModelCell"; }

    // The nib's objects: the cell alone.
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::ImageView> logoImageView;
    std::shared_ptr<ui::ImageView> thumbImageView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::TextView> livingTextView;
    std::shared_ptr<ui::Button> deleteBtn;

    // The bar the list made for this cell (nullptr until then); one for the
    // cell's whole life.
    LivingProgressBar* progressView() const { return m_progressView.get(); }
    void setProgressView(std::shared_ptr<LivingProgressBar> bar) { m_progressView = std::move(bar); }

private:
    std::shared_ptr<LivingProgressBar> m_progressView;
};
