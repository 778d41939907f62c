// The interface file "SearchViewController" (63 points of bar and tabs, so
// that the result area's 3 + 482 fit a 548-point overlay): the keyword bar with the
// field, its hint, the clear and cancel buttons; the two tab buttons; the
// hot-and-history area and the result area (both scroll views) in the
// body under them; the keyboard backdrop button. And the files of the
// overlay's four cells.
#include "BrowseLook.h"
#include "MylistsLook.h"
#include "SearchCells.h"
#include "SearchViewController.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

// Builds the overlay's view tree in code and, when there is a controller, wires it up. Being a
// friend of SearchViewController, it can fill that class's private view members. The helpers make
// bare controls, and build() places them and sets their stacking through the order of its
// addSubview calls.
struct SearchViewControllerNib {
    using Action = void (SearchViewController::*)(ui::Control*);

    // Scrolling is off because these lists sit inside a scroll view that moves them together with
    // their titles. Without an owner the table gets neither data source nor delegate.
    static std::shared_ptr<ui::TableView> table(const ui::Rect& frame, SearchViewController* owner)
    {
        auto t = std::make_shared<ui::TableView>(frame);
        t->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        t->setBackgroundColor(ui::Color::clear());
        t->setScrollEnabled(false);
        if (owner) {
            t->setDataSource(owner);
            t->setDelegate(owner);
        }
        return t;
    }

    // Makes a clear button that calls the given member function of the controller on touch up
    // inside. A null owner gives a button with no action.
    static std::shared_ptr<ui::Button> button(const ui::Rect& frame, SearchViewController* owner, Action action)
    {
        auto b = std::make_shared<ui::Button>(frame);
        b->setBackgroundColor(ui::Color::clear());
        b->titleLabel()->setFont(ui::Font::system(15));
        if (owner) {
            // The handler keeps a weak pointer, so a button never prolongs the controller's life
            // and a tap after its end does nothing. This needs a controller already held by a
            // shared_ptr: otherwise weak_from_this() is empty and the taps are ignored.
            std::weak_ptr<ui::ViewController> weak = owner->weak_from_this();
            b->addTarget(
                owner,
                [weak, action](ui::Control& sender) {
                    // The locked pointer holds the controller until the action returns, even if
                    // the action itself drops the last other reference, as closing the overlay may
                    // do.
                    if (auto s = std::dynamic_pointer_cast<SearchViewController>(weak.lock()))
                        ((*s).*action)(&sender);
                },
                ui::TouchUpInside);
        }
        return b;
    }

    static std::shared_ptr<ui::Label> title(const ui::Rect& frame, double size = 15)
    {
        return browse::makeLabel(frame, ui::Font::system(size), ui::Color::whiteColor());
    }

    // A titled list: the section view holding its title and its table.
    struct Section {
        std::shared_ptr<ui::View> view;
        std::shared_ptr<ui::Label> title;
        std::shared_ptr<ui::TableView> table;
    };
    // The frame is in the parent's coordinates, while titleFrame and tableFrame are relative to
    // the new section view, so moving the section carries both along.
    static Section section(ui::View& parent, const ui::Rect& frame, const ui::Rect& titleFrame,
                           const ui::Rect& tableFrame, SearchViewController* owner)
    {
        Section out{std::make_shared<ui::View>(frame), title(titleFrame), table(tableFrame, owner)};
        out.view->addSubview(out.title);
        out.view->addSubview(out.table);
        parent.addSubview(out.view);
        return out;
    }

    static ui::NibObjects build(ui::Responder* responder)
    {
        // The cast gives null for a missing responder or one of another class. The tree is still
        // built and returned then, but without actions, delegates or a filled controller.
        auto* owner = dynamic_cast<SearchViewController*>(responder);
        ui::Rect screen = ui::Screen::main().bounds();
        const double W = screen.width();
        // Where fromSeven() holds, 20 points come off the height: a 568-point screen gives H =
        // 548.
        const double H = screen.height() - (mylists::fromSeven() ? 20 : 0);
        auto view = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
        view->setBackgroundColor(browse::hexColor("#1e1e1e"));

        // The keyword bar.
        auto fieldBack = std::make_shared<ui::View>(ui::Rect(8, 3, 244, 28));
        fieldBack->setBackgroundColor(ui::Color::whiteColor());
        fieldBack->layer().setCornerRadius(4);
        view->addSubview(fieldBack);
        // The field ends at 14 + 210 = 224, exactly where the clear button starts, so typed text
        // doesn't run under the button. Both lie on the white backing, which ends at 252.
        auto field = std::make_shared<ui::TextField>(ui::Rect(14, 3, 210, 28));
        field->font = ui::Font::system(16);
        field->textColor = ui::Color::black();
        field->returnKeyType = ui::ReturnKeyType::Search;
        field->autocorrection = false;
        if (owner)
            field->setDelegate(owner);
        view->addSubview(field);
        auto hint = browse::makeLabel(ui::Rect(16, 3, 200, 28), ui::Font::system(15), ui::Color::white(0.6));
        // The hint lies on top of the field, so it must let touches through for a tap on it to
        // start typing.
        hint->setUserInteractionEnabled(false);
        view->addSubview(hint);
        auto clear = button(ui::Rect(224, 5, 24, 24), owner, &SearchViewController::clearSearchContentBtnClicked);
        clear->setTitle("×");
        clear->setTitleColor(ui::Color::gray());
        clear->titleLabel()->setFont(ui::Font::boldSystem(20));
        view->addSubview(clear);
        auto cancel = button(ui::Rect(258, 3, 56, 28), owner, &SearchViewController::cancelSearchBtnClicked);
        view->addSubview(cancel);

        // The tabs.
        auto channalTab = button(ui::Rect(0, 34, W / 2, 28), owner, &SearchViewController::channalTabBtnClicked);
        // Each tab takes half the width. They end at 34 + 28 = 62 and the body starts at 63, which
        // leaves a one-point line of the root's background between them.
        auto contentTab = button(ui::Rect(W / 2, 34, W / 2, 28), owner, &SearchViewController::contentTabBtnClicked);
        for (const auto& b : {channalTab, contentTab}) {
            b->titleLabel()->setFont(ui::Font::system(17));
            b->setBackgroundColor(browse::hexColor("#2a2a2a"));
            view->addSubview(b);
        }

        // The body: hot and history, or results.
        auto body = std::make_shared<ui::View>(ui::Rect(0, 63, W, H - 63));
        view->addSubview(body);
        auto container = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H - 63));
        body->addSubview(container);
        // The table starts with no height, so the section is just its 30-point title strip. Both
        // have to grow once the number of rows is known.
        const Section hot = section(*container, ui::Rect(0, 0, 320, 30), ui::Rect(12, 5, 200, 22),
                                    ui::Rect(0, 30, 320, 0), owner);
        auto historyView = std::make_shared<ui::View>(ui::Rect(0, 35, 320, 50));
        auto historyTitle = title(ui::Rect(12, 10, 160, 22));
        auto edit = button(ui::Rect(262, 8, 48, 26), owner, &SearchViewController::editHistoryBtnClicked);
        // Has the same frame as the edit button and, a few lines down, the same picture. It is
        // added later and so lies on top, taking the taps whenever both are visible.
        auto cancelDelete =
            button(ui::Rect(262, 8, 48, 26), owner, &SearchViewController::cancelDeleteHistoryBtnClicked);
        for (const auto& b : {edit, cancelDelete})
            b->setBackgroundImage(ui::Image::named("1sousuo-bianji@2x.png"), ui::StateNormal);
        auto clearHistory = button(ui::Rect(222, 8, 30, 26), owner, &SearchViewController::clearHistoryBtnClicked);
        clearHistory->setImage(ui::Image::named("6shoucang-button-delete1@2x.png"), ui::StateNormal);
        auto historyTable = table(ui::Rect(0, 40, 320, 0), owner);
        for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{historyTitle, edit, cancelDelete,
                                                                       clearHistory, historyTable})
            historyView->addSubview(v);
        container->addSubview(historyView);

        // Shares the body with the hot-and-history scroll view and is added after it. With its
        // opaque backdrop it covers that area from y = 3 down unless hidden.
        auto result = std::make_shared<ui::ScrollView>(ui::Rect(0, 3, W, 460));
        body->addSubview(result);
        // Added before the sections so that it stays behind them.
        auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, W, 460));
        background->setBackgroundColor(browse::hexColor("#1e1e1e"));
        result->addSubview(background);
        const Section channels = section(*result, ui::Rect(0, 0, 320, 460), ui::Rect(12, 6, 296, 24),
                                         ui::Rect(12, 35, 300, 420), owner);
        // Undoes the setting made by table(). This list has a fixed height of 420 points, four
        // times kResultRowHeight (4 × 105 = 420), so further rows are reached by scrolling inside
        // it.
        channels.table->setScrollEnabled(true);
        // Starts at the same origin as the channel section and would overlap it if both were
        // visible. The video section starts at 35, five points below this one's 30-point strip.
        const Section sets = section(*result, ui::Rect(0, 0, 320, 30), ui::Rect(12, 4, 296, 24),
                                     ui::Rect(0, 30, 320, 0), owner);
        const Section videos = section(*result, ui::Rect(0, 35, 320, 50), ui::Rect(12, 8, 296, 24),
                                       ui::Rect(0, 40, 320, 0), owner);
        auto noneView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 100));
        auto noneHint = browse::makeLabel(ui::Rect(12, 12, 296, 44), ui::Font::system(16), ui::Color::whiteColor());
        noneHint->setNumberOfLines(2);
        auto tuijian = title(ui::Rect(12, 66, 296, 24), 16);
        auto noneChannels = table(ui::Rect(10, 100, 300, 0), owner);
        // The set and video tables both start at y = 110 with no height. These are starting
        // values: given rows without being moved, the two would overlap.
        auto noneSets = table(ui::Rect(0, 110, 320, 0), owner);
        auto noneVideos = table(ui::Rect(0, 110, 320, 0), owner);
        for (const ui::ViewPtr& v :
             std::initializer_list<ui::ViewPtr>{noneHint, tuijian, noneChannels, noneSets, noneVideos})
            noneView->addSubview(v);
        result->addSubview(noneView);

        auto closeKeyboard =
            button(ui::Rect(0, 34, W, H - 34), owner, &SearchViewController::closeKeyBoardBgClicked);
        // Added last, so while visible it takes the taps meant for the tabs and lists below y =
        // 34. The keyword bar above that line stays usable.
        view->addSubview(closeKeyboard);

        // The controller's members are weak pointers: the view tree owns the controls, and an
        // accessor returns null once its control is destroyed. Each control is therefore added to
        // the tree before this point, since the local pointers end with this function. A new
        // control needs its assignment here as well.
        if (owner) {
            owner->setView(view);
            owner->m_channalTabBtn = channalTab;
            owner->m_contentTabBtn = contentTab;
            owner->m_searchContentTextField = field;
            owner->m_searchTextFieldHintLabel = hint;
            owner->m_clearSearchContentBtn = clear;
            owner->m_cancelSearchBtn = cancel;
            owner->m_closeKeyBoardBtn = closeKeyboard;
            owner->m_containerView = container;
            owner->m_searchHotView = hot.view;
            owner->m_searchHotTitleLabel = hot.title;
            owner->m_searchHotTableView = hot.table;
            owner->m_searchHistoryView = historyView;
            owner->m_searchHistoryTitleLabel = historyTitle;
            owner->m_searchHistoryTableView = historyTable;
            owner->m_editHistoryBtn = edit;
            owner->m_cancelDeleteHistoryBtn = cancelDelete;
            owner->m_clearHistoryBtn = clearHistory;
            owner->m_containerResultView = result;
            owner->m_searchResultBgImg = background;
            owner->m_channelResultView = channels.view;
            owner->m_channelResulLabel = channels.title;
            owner->m_channelResultableView = channels.table;
            owner->m_searchResultSetView = sets.view;
            owner->m_searchResultSetTitleLabel = sets.title;
            owner->m_searchSetTableView = sets.table;
            owner->m_searchResultVideoView = videos.view;
            owner->m_searchResultVideoTitleLabel = videos.title;
            owner->m_searchVideoTableView = videos.table;
            owner->m_searchResultNoneView = noneView;
            owner->m_noResultHintLabel = noneHint;
            owner->m_noResultTuijianLabel = tuijian;
            owner->m_noResultChannelTableView = noneChannels;
            owner->m_noResultSetTableView = noneSets;
            owner->m_noResultVideoTableView = noneVideos;
        }
        return ui::NibObjects{view};
    }
};

// Passes the builders on as functions and builds nothing itself. It has to run before the overlay
// or one of its cells is loaded by its kNibName.
void SearchViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &SearchViewControllerNib::build);
    ui::Nib::registerBuilder(SearchChannalCell::kNibName, &SearchChannalCell::buildNib);
    ui::Nib::registerBuilder(SearchHistoryCell::kNibName, &SearchHistoryCell::buildNib);
    ui::Nib::registerBuilder(SearchVideoSetCell::kNibName, &SearchVideoSetCell::buildNib);
    ui::Nib::registerBuilder(SearchVideoCell::kNibName, &SearchVideoCell::buildNib);
}
