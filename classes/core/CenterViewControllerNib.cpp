// The interface file "CenterViewController": the menu's content area with a
// scroll view of six rows, each an icon, a title and a clear button over
// the whole row that sends the row's action.
#include "CenterViewController.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

// Indexed by the same number as the rows, so the order must follow Row.
const char* const kRowIcons[CenterViewController::kRowCount] = {
    "center_account.png", "center_collection.png", "center_history.png",
    "center_subscribe.png", "center_set.png", "center_apprecom.png",
};

// Row i starts at 12 + 68 * i, which leaves 12 points between rows: row 0 covers 12 to 68 and row
// 1 starts at 80.
constexpr double kRowTop = 12;
constexpr double kRowHeight = 56;
constexpr double kRowPitch = 68;

} // namespace

void CenterViewController::registerNib()
{
    // The views are made when the builder runs for an owner, not at registration.
    ui::Nib::registerBuilder("CenterViewController", [](ui::Responder* owner) {
        ui::Rect screen = ui::Screen::main().bounds();
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(screen);
        auto scroll = std::make_shared<ui::ScrollView>();
        // The part of the screen between the top bar and the tab bar.
        scroll->setFrame(ui::Rect(0, 0, 320, screen.height() - 128));
        rootView->addSubview(scroll);
        view->addSubview(rootView);

        // An owner of another class still gets the views, but no outlets are set and the taps do
        // nothing.
        auto* menu = dynamic_cast<CenterViewController*>(owner);
        // The tap handlers hold the controller weakly: a strong pointer inside a button of the
        // controller's own view would keep both alive. A tap after the controller is gone finds
        // null and is dropped.
        std::weak_ptr<ui::ViewController> weak;
        if (menu) {
            weak = menu->weak_from_this();
            menu->setView(view);
            menu->m_rootView = rootView;
            menu->m_containerSView = scroll;
        }
        using Click = void (CenterViewController::*)(ui::Control*);
        // The loop index picks the entry, so this order must follow Row as well.
        const Click clicks[kRowCount] = {
            &CenterViewController::clickAccountManage, &CenterViewController::clickMyCollection,
            &CenterViewController::clickPlayHistory,   &CenterViewController::clickLiveSubscribe,
            &CenterViewController::clickSet,           &CenterViewController::clickAppRecom,
        };
        for (int i = 0; i < kRowCount; i++) {
            auto row = std::make_shared<ui::View>(ui::Rect(10, kRowTop + kRowPitch * i, 300, kRowHeight));
            row->setBackgroundColor(ui::Color::white(1, 0.06));
            row->layer().setCornerRadius(8);
            auto img = std::make_shared<ui::ImageView>(ui::Rect(14, 10, 36, 36));
            img->setImage(ui::Image::named(kRowIcons[i]));
            // Left without text here: languageChanged sets it through the outlet once the view has
            // loaded.
            auto title = std::make_shared<ui::Label>(ui::Rect(64, 0, 200, kRowHeight));
            title->setFont(ui::Font::system(17));
            title->setTextColor(ui::Color::whiteColor());
            title->setBackgroundColor(ui::Color::clear());
            auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, 300, kRowHeight));
            button->setBackgroundColor(ui::Color::clear());
            // Copied so that the handler can capture it by value; the array is gone by the time of
            // a tap.
            Click click = clicks[i];
            button->addTarget(
                owner,
                [weak, click](ui::Control& sender) {
                    if (auto self = std::dynamic_pointer_cast<CenterViewController>(weak.lock()))
                        ((*self).*click)(&sender);
                },
                ui::TouchUpInside);
            row->addSubview(img);
            row->addSubview(title);
            // Added after the icon and the title so that it lies over them and takes the touches
            // of the whole row.
            row->addSubview(button);
            scroll->addSubview(row);
            if (menu)
                menu->m_rows[i] = RowOutlets{row, title, img};
        }
        return ui::NibObjects{view};
    });
}
