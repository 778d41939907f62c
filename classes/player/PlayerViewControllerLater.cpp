// Operations of the player that later work fills in: the time-shift bar,
// the ad banners, the external display, the share sheet, gestures and
// transport buttons, the lists and their panels. Until then each records
// its call in stubCalls and changes nothing.
#include "PlayerViewController.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

// Most methods here append their own name to stubCalls, which keeps the order in which they were
// called, and the request methods that are stubs add to the same list. The table callbacks record
// nothing and answer as an empty table would. The macro turns its argument into text without
// comparing it with the enclosing method, so both must be renamed together.
#define QIRO_STUB(name) stubCalls.push_back(#name)

void PlayerViewController::InitTSView() { QIRO_STUB(InitTSView); }
void PlayerViewController::initBotADView() { QIRO_STUB(initBotADView); }
void PlayerViewController::initLogoADView() { QIRO_STUB(initLogoADView); }
// The flag is not recorded, so showing and hiding leave the same entry. changeFrame passes false
// on each portrait layout, which adds one entry each time.
void PlayerViewController::showPauseADView(bool) { QIRO_STUB(showPauseADView); }
void PlayerViewController::initAirPlay() { QIRO_STUB(initAirPlay); }
void PlayerViewController::handleWebViewDidDismiss() { QIRO_STUB(handleWebViewDidDismiss); }
void PlayerViewController::shareViewControllerDismissedNotification()
{
    QIRO_STUB(shareViewControllerDismissedNotification);
}
void PlayerViewController::shareViewControllerWeiboSendedNotification(const fnd::Notification&)
{
    QIRO_STUB(shareViewControllerWeiboSendedNotification);
}
void PlayerViewController::handleExternalVolumeChanged(const fnd::Notification&)
{
    QIRO_STUB(handleExternalVolumeChanged);
}
// scaleBtnClicked calls this on each entry to full screen, but on the way to portrait only if the
// last status was full screen. One trip there and back therefore adds two entries.
void PlayerViewController::showOPPromptView() { QIRO_STUB(showOPPromptView); }
void PlayerViewController::hideOPPromt() { QIRO_STUB(hideOPPromt); }
void PlayerViewController::handlePanGesture(ui::GestureRecognizer&) { QIRO_STUB(handlePanGesture); }
void PlayerViewController::volumnBarValueChanged(float) { QIRO_STUB(volumnBarValueChanged); }

void PlayerViewController::playBtnClicked() { QIRO_STUB(playBtnClicked); }
void PlayerViewController::pauseBtnClicked() { QIRO_STUB(pauseBtnClicked); }
void PlayerViewController::volumnBtnClicked() { QIRO_STUB(volumnBtnClicked); }
void PlayerViewController::malvBtnClicked() { QIRO_STUB(malvBtnClicked); }
void PlayerViewController::returnToZhiboBtnClicked() { QIRO_STUB(returnToZhiboBtnClicked); }
void PlayerViewController::fangdaBtnClicked() { QIRO_STUB(fangdaBtnClicked); }
void PlayerViewController::suoxiaoBtnClicked() { QIRO_STUB(suoxiaoBtnClicked); }
void PlayerViewController::leftMenuShareBtnClicked() { QIRO_STUB(leftMenuShareBtnClicked); }
void PlayerViewController::leftMenuAirBtnClicked() { QIRO_STUB(leftMenuAirBtnClicked); }
void PlayerViewController::suopinBtnClicked() { QIRO_STUB(suopinBtnClicked); }
void PlayerViewController::titleFavBtnClicked() { QIRO_STUB(titleFavBtnClicked); }
void PlayerViewController::zhiboTitleEpgBtnClicked() { QIRO_STUB(zhiboTitleEpgBtnClicked); }
void PlayerViewController::zhiboTitlePindaoBtnClicked() { QIRO_STUB(zhiboTitlePindaoBtnClicked); }
void PlayerViewController::zhiboTitleTuijianBtnClicked() { QIRO_STUB(zhiboTitleTuijianBtnClicked); }
void PlayerViewController::dianboXuanjiBtnClicked() { QIRO_STUB(dianboXuanjiBtnClicked); }
void PlayerViewController::dianboJingxuanBtnClicked() { QIRO_STUB(dianboJingxuanBtnClicked); }
// The button is not recorded, so the entry does not tell which tab was pressed.
void PlayerViewController::dianboTabBtnClicked(ui::Button&) { QIRO_STUB(dianboTabBtnClicked); }
void PlayerViewController::timePromptViewBtnClicked() { QIRO_STUB(timePromptViewBtnClicked); }
void PlayerViewController::timePickerViewOKBtnClicked() { QIRO_STUB(timePickerViewOKBtnClicked); }
void PlayerViewController::timePickerViewCloseBtnClicked() { QIRO_STUB(timePickerViewCloseBtnClicked); }
void PlayerViewController::botAdCloseBtnClicked() { QIRO_STUB(botAdCloseBtnClicked); }

// The table and section are ignored: each table that asks this controller gets no rows, and
// reloading one leaves it empty.
int PlayerViewController::numberOfRows(ui::TableView&, int)
{
    return 0;
}

// Gives a new blank cell instead of null, so a caller can use the result without a check.
std::shared_ptr<ui::TableViewCell> PlayerViewController::cellForRow(ui::TableView&, const ui::IndexPath&)
{
    return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
}

double PlayerViewController::heightForRow(ui::TableView&, const ui::IndexPath&)
{
    return 0;
}

// Unlike the button handlers above, a selection leaves no entry in stubCalls.
void PlayerViewController::didSelectRow(ui::TableView&, const ui::IndexPath&) {}
