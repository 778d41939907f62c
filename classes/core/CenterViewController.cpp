/*
 * Lays out the centre menu once its view has loaded and turns a tapped row into a pushed screen. A
 * Row value ties the parts together: it picks the title key, the screen to make and the event's
 * action from one table, and the views from the outlets. viewDidLoad fills in the texts through
 * languageChanged, which can also run by itself later. The row taps end in openRow.
 */
#include "CenterViewController.h"

#include <optional>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "IPhoneMainViewController.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "services/VideoAnalytics.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

// Indexed by Row, so the entries must stay in the enum's order.
const CenterViewController::RowInfo kRows[CenterViewController::kRowCount] = {
    {"center_account_manage", "LoginViewController", "账号管理"},
    {"center_my_collection", "ShoucangViewController", "我的收藏"},
    {"center_play_history", "PlayHistoryViewController", "播放历史2"},
    {"center_live_subscribe", "ZhiboSubscribeViewController", "直播预约"},
    {"center_set", "SetViewController", "设置"},
    {"center_apprecom", "AppRecommendViewController", "应用推荐2"},
};

// Pushed from the centre menu: back button and swipe-back on.
constexpr int kYemianLevelFromCenter = 2;
// The play history's opener number for the centre menu.
constexpr int kFromTagCenter = 3;

} // namespace

const CenterViewController::RowInfo& CenterViewController::rowInfo(Row row)
{
    return kRows[row];
}

CenterViewController::CenterViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

ui::ScrollView* CenterViewController::containerSView() const
{
    return dynamic_cast<ui::ScrollView*>(m_containerSView.lock().get());
}

void CenterViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    ui::Rect title = baseTitleLabel()->frame();
    baseTitleLabel()->setFrame(ui::Rect(19, title.y(), title.width(), title.height()));
    baseTitleLabel()->setTextAlignment(ui::TextAlignment::Left);

    setBBackByGesture(false);
    baseLeftButton()->setHidden(true);
    baseRightButton()->setHidden(true);
    languageChanged();

    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height();
    ui::Rect top = baseTopView()->frame();
    double b = top.y() + top.height();
    // From 7.0 on the content starts 20 points lower and keeps the full screen height: below a top
    // bar ending at 44 it starts at 64. Earlier systems start it at 44 and take 58 off the height.
    if (ui::View* root = rootView())
        root->setFrame(AppUtily::isSystemVersionAtLeast("7.0") ? ui::Rect(0, b + 20, W, H) : ui::Rect(0, b, W, H - 58));
    if (ui::ScrollView* scroll = containerSView()) {
        // The six rows end at 12 + 5 * 68 + 56 = 408. For a 480-point screen the interface file
        // makes the scroll view 352 high, so a content height of 450 lets the last row scroll into
        // view; for 568 it is 440 high and the rows fit.
        scroll->setContentSize(ui::Size(320, H < 500 ? 450 : 0));
        ui::Rect f = scroll->frame();
        scroll->setFrame(ui::Rect(0, 0, f.width(), f.height()));
    }

    // Only the exact value "0" hides the row; a missing value leaves it shown.
    std::optional<std::string> isShow = AppDelegate::sharedInstance().urlByTag("is_show");
    if (isShow && *isShow == "0")
        if (ui::View* row = appRecomView())
            row->setHidden(true);

    // Two rows pressed together are not taken together.
    for (const RowOutlets& r : m_rows)
        if (auto row = r.view.lock())
            for (const ui::ViewPtr& part : row->subviews())
                part->setExclusiveTouch(true);
}

void CenterViewController::languageChanged()
{
    StringManager& strings = StringManager::sharedLanguageManager();
    if (ui::Label* title = baseTitleLabel())
        title->setText(strings.stringWithLanguageKey("bottombar_center"));
    for (int i = 0; i < kRowCount; i++)
        if (ui::Label* label = rowTitleLabel((Row)i))
            label->setText(strings.stringWithLanguageKey(kRows[i].titleKey));
}

void CenterViewController::openRow(Row row)
{
    ui::NavigationController* nav = navigationController();
    if (!nav)
        return;
    std::shared_ptr<ui::ViewController> screen = ScreenFactory::make(kRows[row].nibName);
    if (!screen)
        return;
    // Reached only with a navigation controller and a screen at hand, so a row that cannot open
    // leaves the tab bar as it was and records no event.
    IPhoneMainViewController::showTabBar(false);
    // Set before the push, so that the screen already has its value when it is shown.
    if (row == MyCollection)
        if (auto* s = dynamic_cast<YemianLevelSettable*>(screen.get()))
            s->setYemianLevel(kYemianLevelFromCenter);
    if (row == PlayHistory)
        if (auto* s = dynamic_cast<FromTagSettable*>(screen.get()))
            s->setFromTag(kFromTagCenter);
    nav->pushViewController(screen, true);
    svc::VideoAnalytics::appTracker().event(kRows[row].action, kEventLabel, kEventCategory);
}
