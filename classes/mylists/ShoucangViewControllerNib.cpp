// The interface file "ShoucangViewController": the body under the top bar
// with the two tab buttons, the live tab's view holding its table and the
// set tab's view (the screen puts its grid there), each with an empty view
// in its place.
#include "BrowseLook.h"
#include "ShoucangViewController.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

// The screen declares this struct a friend, which lets build fill its private view pointers.
struct ShoucangViewControllerNib {
    // Hands the label back through the second argument, which must not be null, so that build can
    // pass it on to the screen.
    static std::shared_ptr<ui::View> emptyView(const ui::Rect& frame, std::shared_ptr<ui::Label>* label)
    {
        auto v = std::make_shared<ui::View>(frame);
        *label = browse::makeLabel(ui::Rect(0, 150, frame.width(), 30), ui::Font::system(17),
                                   browse::hexColor("#868686"));
        (*label)->setTextAlignment(ui::TextAlignment::Center);
        v->addSubview(*label);
        return v;
    }

    // The pointers given to the screen are weak and keep nothing alive: a subview lives only as
    // long as the view tree that holds it.
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        const double W = screen.width(), H = screen.height();
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, W, H - 60));
        auto tab = [](const ui::Rect& frame) {
            auto b = std::make_shared<ui::Button>(frame);
            b->setBackgroundColor(ui::Color::clear());
            b->titleLabel()->setFont(ui::Font::system(17));
            b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
            return b;
        };
        auto channelTabBtn = tab(ui::Rect(40, 0, 140, 36));
        auto videoSetTabBtn = tab(ui::Rect(210, 0, 100, 36));
        rootView->addSubview(channelTabBtn);
        rootView->addSubview(videoSetTabBtn);

        // Measured inside rootView, which itself starts at 60: 60 + 40 + (H - 100) = H, so the
        // body ends at the bottom edge of the screen. With H = 480 it is 380 high.
        const ui::Rect body(0, 40, W, H - 100);
        auto zhiboView = std::make_shared<ui::View>(body);
        auto table = std::make_shared<ui::TableView>(ui::Rect(14, 0, 293, 360));
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setBackgroundColor(ui::Color::clear());
        table->rowHeight = ShoucangViewController::kLiveRowHeight;
        zhiboView->addSubview(table);
        std::shared_ptr<ui::Label> zhiboEmptyLabel, setEmptyLabel;
        auto emptyZhiboView = emptyView(body, &zhiboEmptyLabel);
        auto videoSetView = std::make_shared<ui::View>(body);
        auto emptySetView = emptyView(body, &setEmptyLabel);
        // The four views share one frame and none is hidden here, so they cover each other until
        // the screen picks which to show.
        for (const auto& v : {zhiboView, emptyZhiboView, videoSetView, emptySetView})
            rootView->addSubview(v);
        view->addSubview(rootView);

        // For an owner of another class the views are still built and returned, but without data
        // source, tap handlers or view pointers.
        if (auto* s = dynamic_cast<ShoucangViewController*>(owner)) {
            table->setDataSource(s);
            table->setDelegate(s);
            // The screen holds the view tree and the tree holds the buttons, so a strong pointer
            // in their handlers would close a cycle and keep them all alive. The screen must
            // already be owned by a shared_ptr at this point; otherwise the weak pointer is empty
            // and taps do nothing.
            std::weak_ptr<ui::ViewController> weak = s->weak_from_this();
            for (const auto& b : {channelTabBtn, videoSetTabBtn})
                b->addTarget(
                    s,
                    [weak](ui::Control& sender) {
                        if (auto screenOwner = std::dynamic_pointer_cast<ShoucangViewController>(weak.lock()))
                            screenOwner->shoucangTabBtnClicked(&sender);
                    },
                    ui::TouchUpInside);
            s->setView(view);
            s->m_rootView = rootView;
            s->m_channelTabBtn = channelTabBtn;
            s->m_videoSetTabBtn = videoSetTabBtn;
            s->m_zhiboShoucangView = zhiboView;
            s->m_zhiboShoucangTableView = table;
            s->m_emptyZhiboView = emptyZhiboView;
            s->m_videoSetView = videoSetView;
            s->m_emptySetView = emptySetView;
            s->m_shoucangEmptyLabel = zhiboEmptyLabel;
            s->m_emptySetLabel = setEmptyLabel;
        }
        return ui::NibObjects{view};
    }
};

void ShoucangViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &ShoucangViewControllerNib::build);
}
