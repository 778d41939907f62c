#pragma once
// A poster tile of the favourite sets' grid: the picture, the title under
// it, the delete button of edit mode in the top right corner and a clear
// button under everything that takes the tap. Tiles of two-line titles
// ("photoIdentifier1") give the title two lines and more room.
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/GridView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

class TMPhotoQuiltViewCell : public ui::GridViewCell {
public:
    static constexpr const char* kTwoLines = "photoIdentifier1";
    static constexpr const char* kOneLine = "photoIdentifier2";

    explicit TMPhotoQuiltViewCell(const std::string& reuseIdentifier);
    const char* className() const override { return "TMPhotoQuiltViewCell"; }

    // Each made on first use.
    ui::ImageView& photoView();
    ui::Label& titleLabel();
    ui::Button& deleteBtn();
    ui::Button& bgBtn();
    const std::string& idStr() const { return m_idStr; }

    void layoutSubviews() override;

private:
    std::string m_idStr;
    std::shared_ptr<ui::ImageView> m_photoView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_deleteBtn;
    std::shared_ptr<ui::Button> m_bgBtn;
};
