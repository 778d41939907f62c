#pragma once
// A promoted app's row of the app recommendations: the icon from the
// promotion wall (its placeholder until the picture arrives), the name, the
// pitch and a download button whose disabled-state title carries the row's
// address ("<list tag>_<app index>").
#include <memory>
#include <string>

#include "services/PromoterList.h"
#include "ui/TableViewCell.h"

namespace ui {
class Button;
}

class UMTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "UMTableViewCell";

    explicit UMTableViewCell(const std::string& reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "UMTableViewCell"; }

    // The icon's address (a web address only is fetched).
    void setImageURL(const std::string& url);
    void layoutSubviews() override;

    svc::PromoterImageView* mImageView() const { return m_image.get(); }
    ui::Button* mDownloadBtn() const { return m_download.get(); }

private:
    std::shared_ptr<svc::PromoterImageView> m_image;
    std::shared_ptr<ui::Button> m_download;
};
