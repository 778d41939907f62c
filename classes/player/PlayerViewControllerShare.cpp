// The share button of the full-screen left menu: what plays becomes a share
// payload, and a new share sheet rises over the player.
#include "AppDelegate.h"
#include "AppUtily.h"
#include "PlayerViewController.h"
#include "QZone.h"
#include "ShareViewController.h"
#include "SinaWeiboTesk.h"
#include "StringManager.h"
#include "TencentWeibo.h"
#include "TimeShiftedView.h"
#include "foundation/Settings.h"
#include "foundation/TextNumbers.h"
#include "foundation/UserDefaults.h"
#include "ui/Animation.h"
#include "ui/Label.h"

void PlayerViewController::leftMenuShareBtnClicked()
{
    // A sheet is up already.
    if (shareViewController && shareViewController->isViewLoaded() && shareViewController->view()->superview())
        return;
    if (fnd::UserDefaults::standard().boolValue("setting_share") && !QZone::initWithTeskWithDelegate()->isAuthValid() &&
        !SinaWeiboTesk::initWithTeskWithDelegate()->isAuthValid() &&
        !TencentWeibo::initWithTeskWithDelegate()->isAuthValid()) {
        AppUtily::showOKAlertView(0, nullptr,
                                  StringManager::sharedLanguageManager().stringWithLanguageKey("share_bing_none"));
        return;
    }
    const PlayerModel& m = *_model;
    std::string guideTitle;
    if (m.playType == kPlayTypeTimeShift) {
        if (TSView)
            guideTitle = TSView->getCurPlayTitle().value_or("");
    } else if (EPGModelPtr epg = currentNamedEpg()) {
        guideTitle = epg->t;
    }
    auto shareEnable = AppDelegate::sharedInstance().urlByTag("share_enable");
    ShareModel model = ShareModel::fromPlay(m, m._currentDianboSetModel.get(), m.videoModel.get(), guideTitle,
                                            titleLabel ? titleLabel->text() : "",
                                            shareEnable ? fnd::leadingInteger(*shareEnable) : 0,
                                            fnd::Settings::get("share_store_link"));

    shareViewController = ShareViewController::make();
    ui::ViewPtr sheet = shareViewController->view();
    view()->addSubview(sheet);
    // The sheet covers the part of the player on the screen, whichever way
    // it is turned: the player's view reaches under the status bar and, in
    // full screen, far past the screen's edge.
    ui::View* top = view().get();
    while (top->superview())
        top = top->superview();
    const ui::Rect shown = view()->convertRectFrom(top->bounds(), top).intersection(view()->bounds());
    if (shown.width() > 0 && shown.height() > 0)
        sheet->setFrame(ui::Rect(0, 0, shown.width(), shown.height()));
    ui::Rect f = sheet->frame();
    sheet->setFrame(ui::Rect(0, 1024, f.width(), f.height()));
    shareViewController->setModel(model);
    std::weak_ptr<ShareViewController> weak = shareViewController;
    shareViewController->categoryBGView->setAlpha(0);
    ui::animate(
        0.5, [sheet, f] { sheet->setFrame(ui::Rect(0, 0, f.width(), f.height())); },
        [weak](bool) {
            if (auto s = weak.lock())
                ui::animate(0.1, [s] { s->categoryBGView->setAlpha(0.6); });
        });
}
