// The transport buttons: play and pause (reported to the engine's viewing
// beacon, the pause ad, the return-to-live mark after a live pause), the
// volume button and bar, and the return to live.
#include "Beacon.h"
#include "EPGModel.h"
#include "PlayerViewController.h"
#include "Request.h"
#include "UITimer.h"
#include "UIView_HitTest.h"
#include "media/MoviePlayer.h"
#include "media/MusicPlayer.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Button.h"
#include "ui/TableView.h"

namespace {

// A live pause this long offers the return to live.
constexpr double kReturnMarkDelay = 5.0;

} // namespace

void PlayerViewController::playBtnClicked()
{
    Beacon::play(_model->p2pUrl);
    // The pause picture still on its way would show over the video.
    cancelRequest(adZhiboPauseDataTimeStamp);
    cancelRequest(adDianboPauseDataTimeStamp);
    showPauseADView(false);
    cancelPerform(Delayed::MarkReturnToZhibo);
    if (player)
        player->play();
}

void PlayerViewController::pauseBtnClicked()
{
    const int type = _model->playType;
    Beacon::pause(_model->p2pUrl);
    if (type == kPlayTypeDianbo || type == kPlayTypeVideo)
        requestDianboPauseADData();
    else
        requestZhiboPauseADData();
    if (type == kPlayTypeZhibo)
        performAfter(Delayed::MarkReturnToZhibo, kReturnMarkDelay, [this] { markReturnToZhibo(); });
    if (player)
        player->pause();
}

void PlayerViewController::markReturnToZhibo()
{
    markReturnToZhiboWhenPausePlay = true;
    if (screenStatus == kScreenFull)
        returnToZhiboBtn->setAlpha(controlView->isHidden() ? 0 : 1);
}

void PlayerViewController::volumnBtnClicked()
{
    cnacelHidePlayControl(true);
    volumView->setHidden(false);
    if (ui::View* parent = volumView->superview())
        parent->bringSubviewToFront(volumView.get());
}

void PlayerViewController::volumnBarValueChanged(float value)
{
    if (volumControlPlayer)
        volumControlPlayer->setVolume(value);
}

void PlayerViewController::handleExternalVolumeChanged(const fnd::Notification&)
{
    if (volumControlPlayer)
        volumSlider->setCurValue(volumControlPlayer->volume());
}

void PlayerViewController::returnToZhiboBtnClicked()
{
    PlayerModel& m = *_model;
    m_bIsReturnZhibo = true;
    for (std::string* tag : {&adZhiboDataTimeStamp, &zhiboBackWatchProtectDataTimeStamp,
                             &zhiboBackWatchVDNDataTimeStamp, &zhiboBaseDataTimeStampReturnBtn})
        cancelRequest(*tag);
    // A channel without time-shift has no bar to make room for.
    controlViewHeight = m.allowTS ? 120 : 77;
    changeFrame(false);
    // The zoom buttons belong to the time-shift bar: none without it.
    if (TSView)
        TSView->setHidden(false);
    fangdaBtn->setHidden(!TSView);
    suoxiaoBtn->setHidden(!TSView);
    progressBar->setUserInteractionEnabled(false);
    progressBar->setCurValue(0);
    progressBar->setMaxValue(0);
    returnToZhiboBtn->setAlpha(0);
    if (TSView)
        TSView->returnLivePlaying(false);
    m.playType = kPlayTypeZhibo;
    // The layout above ran for the replay: live shows no times, and with a
    // time-shift bar no progress bar either.
    curTimeLabel->setHidden(true);
    totalTimeLabel->setHidden(true);
    if (m.allowTS)
        progressBar->setHidden(true);
    requestZhboBaseDataForReturnBtn();
    const std::vector<EPGModelPtr>* today = todayEPGArray();
    if (!today)
        return;
    for (size_t i = 0; i < today->size(); i++) {
        if (!(*today)[i] || EPGModel::epgStatus(*(*today)[i]) != kEPGOnAir)
            continue;
        // The index names an entry only together with its day: today's.
        m.zhiboPlayingDate = UITimer::yyyyMMdd();
        m.zhiboPlayingIndex = (int)i;
        zhiboTableView->reloadData();
        zhiboEPGTableView->reloadData();
        return;
    }
}
