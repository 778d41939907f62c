// Every reply of the player's requests arrives here and is matched to the
// request that asked for it by its tag, in a fixed order of tag fields; a
// reply whose tag no field holds (superseded or cancelled) is dropped, and
// so is every reply once the player has closed. This file handles the
// live replies (stream description, channel list, recommendations, a day
// of the guide), the sampling rate, and the failure alerts' answers.
#include "AppDelegate.h"
#include "AppUtily.h"
#include "FavModel.h"
#include "PlayerAddresses.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UITimer.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "foundation/UserDefaults.h"
#include "services/VideoAnalytics.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace {

// The failure alerts, by the request that failed.
enum AlertTag : int {
    kAlertDianboBase = 10,
    kAlertDianboPlay = 11,
    kAlertDianboM3U8 = 12,
    kAlertZhiboBase = 13,
    kAlertVideoBase = 14,
    kAlertLMLastOrBackWatch = 16,
    kAlertZhiboReturn = 17,
};

// A text member of an object; "" for anything else.
std::string textOf(const fnd::Json& object, const char* key)
{
    const fnd::Json& v = object[key];
    return v.isText() ? v.textValue() : "";
}

// An outside stream address of the reply, or "" when it may not be played.
std::string streamOf(const fnd::Json& hlsUrl, const char* key)
{
    std::string url = textOf(hlsUrl, key);
    return isOutsideStreamUrl(url) ? url : "";
}

void showAlert(int tag, ui::AlertViewDelegate* delegate, const char* key)
{
    AppUtily::showOKCancelAlertView(tag, delegate, StringManager::sharedLanguageManager().stringWithLanguageKey(key));
}

} // namespace

void PlayerViewController::requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json)
{
    if (m_closed || !_model || tag.empty())
        return;
    // The fields in the order they are compared; the first equal one decides.
    const std::string* fields[] = {
        &adEventsTimeStamp,                  // 1
        &dianboBaseTimeListDataTimeStamp,    // 2
        &dianboBaseLMDataTimeStamp,          // 3
        &zhiboBackWatchVDNDataTimeStamp,     // 4
        &zhiboBackWatchProtectDataTimeStamp, // 5
        &adZhiboPauseDataTimeStamp,          // 6
        &adZhiboDataTimeStamp,               // 7
        &adDianboPauseDataTimeStamp,         // 8
        &adDianboDataTimeStamp,              // 9
        &videoBaseDataTimeStamp,             // 10
        &zhiboTuijianDataTimeStamp,          // 11
        &zhiboPindaoDataTimeStamp,           // 12
        &zhiboEPGDataTimeStamp,              // 13
        &zhiboBaseDataTimeStamp,             // 14
        &zhiboBaseDataTimeStampReturnBtn,    // 15
        &dianboBaseDataTimeStampStep2,       // 16
        &dianboBaseDataTimeStamp,            // 17
        &dianboPlayDataTimeStamp,            // 18
        &dianboM3U8DataTimeStamp,            // 19
        &dianboTJDataTimeStamp,              // 20
        &tongjiDataTimeStamp,                // 21
    };
    int order = 0;
    for (int i = 0; i < (int)std::size(fields) && !order; i++)
        if (*fields[i] == tag)
            order = i + 1;
    // The description replies read an object; anything else counts as no
    // JSON.
    const bool object = json.isObject();
    PlayerModel& m = *_model;
    switch (order) {
    case 0:
        return;
    case 4:
        return handleRequestZhiboBackWatchVDNData(json);
    case 5:
        return handleRequestZhiboBackWatchData(json);
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
        return handleADReply(order, tag, str, json);
    case 11:
        if (json.isNull())
            return;
        PlayerModel::parserZhiboTJData(json, m);
        if (!m.zhiboTuijianDatas.empty())
            zhiboTitleTuijianBtn->setHidden(false);
        return;
    case 12:
        if (json.isNull())
            return;
        m.pindaoDatas = ZhiboModel::parserZhiboModel(0, json);
        // A panel opened before the list came shows it now.
        if (zhiboTableView && !zhiboTableView->isHidden())
            zhiboTableView->reloadData();
        return;
    case 13: {
        if (json.isNull())
            return;
        const std::string date = tag.substr(tag.find('#') + 1);
        std::vector<EPGModelPtr>& day = m.zhiboEPGDatas[date] = EPGModel::parserEPGModel(json);
        if (date == UITimer::yyyyMMdd() && m.zhiboPlayingIndex == -1) {
            for (size_t i = 0; i < day.size(); i++)
                if (day[i] && EPGModel::epgStatus(*day[i]) == kEPGOnAir) {
                    m.zhiboPlayingDate = date;
                    m.zhiboPlayingIndex = (int)i;
                    zhiboEPGTableView->reloadData();
                    zhiboEPGTableView->scrollToRow(ui::IndexPath::forRow((int)i, 0), ui::TableViewScrollPosition::Middle,
                                                   false);
                    break;
                }
        }
        zhiboEPGTableView->reloadData();
        if (!m_epgTickObserved) {
            m_epgTickObserved = true;
            fnd::NotificationCenter::defaultCenter().addObserver(
                this, kTimerTickNotification, [this](const fnd::Notification&) { refreshEPGStatus(); });
        }
        return;
    }
    case 14:
    case 15: {
        const bool first = order == 14;
        if (first)
            tellTracker(analyticsPlay, [](svc::PlayObject& play) { play.endEvent(eventId); });
        if (!object)
            return showAlert(first ? kAlertZhiboBase : kAlertZhiboReturn, this,
                             first ? "player_request_base_data_error_data" : "player_request_base_data_error");
        m.streamsDict.clear();
        auto vdn = std::make_shared<VDNModel>();
        vdn->cdn_name = textOf(json["hls_cdn_info"], "cdn_name");
        vdn->cdn_code = textOf(json["hls_cdn_info"], "cdn_code");
        m.vdnModel = vdn;
        if (first)
            titleFavBtn->setSelected(FavModel::isFaved(m.playType == kPlayTypeDianbo ? m.dianboSetId : m.channelId));
        m.zhiboBackWatchUrl = textOf(json["flv_url"], "flv4");
        m.allowBackWatch = !m.zhiboBackWatchUrl.empty();
        const fnd::Json& hls = json["hls_url"];
        if (m.allowStreamAdjust) {
            std::string url = streamOf(hls, "hls1");
            if (url.empty())
                m.allowStreamAdjust = false;
            else
                m.streamsDict[kPlayerStreamAdjust] = url;
        }
        if (m.allowStreamGaoqing) {
            std::string url = streamOf(hls, "hls2");
            if (url.empty())
                m.allowStreamGaoqing = false;
            else
                m.streamsDict[kPlayerStreamHigh] = url;
        }
        m.streamsDict[kPlayerStreamP2P] = AppDelegate::sharedInstance().p2pPlayUrl(m.p2pUrl);
        if (!first)
            return startPlay();
        titleLabel->setText(m.zhiboTitle);
        if (fnd::leadingInteger(AppDelegate::sharedInstance().urlByTag("tp_show").value_or("")) != 0)
            requestZhiboADData(0);
        else
            startPlay();
        // The ad chain or the start may have closed the player.
        if (!m_closed)
            enableButtonFun(true);
        return;
    }
    case 21: {
        // One play in R is sampled; no text counts as every play.
        const int rate = str.empty() ? 1 : (int)fnd::leadingInteger(str);
        svc::VideoTracker::shared().setSamplingRate(rate);
        fnd::UserDefaults::standard().setText("playSample", std::to_string(rate));
        return;
    }
    default:
        return handleDianboReply(order, str, json);
    }
}

void PlayerViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // A closed player answers nothing: an alert may outlive it.
    if (m_closed || !_model)
        return;
    auto quit = [this] {
        willQuitFromAlert = true;
        titleLeftBtnClicked("");
    };
    const bool ok = index == 1;
    switch (alert.tag) {
    case kAlertDianboBase:
        return ok ? requestDianboBaseData() : quit();
    case kAlertDianboPlay:
        return ok ? requestDianboPlayData() : void();
    case kAlertDianboM3U8:
        return ok ? requestDianboM3U8() : void();
    case kAlertZhiboBase:
        return ok ? requestZhboBaseData() : quit();
    case kAlertVideoBase:
        return ok ? requestVideoBaseData() : quit();
    case kAlertLMLastOrBackWatch:
        // A column's latest episodes fail only in an on-demand play, the
        // description of a past programme only in a live one.
        if (!ok)
            return quit();
        return _model->playType == kPlayTypeDianbo ? requestDianboLMLastData() : requestZhiboBackwatchVDNData();
    case kAlertZhiboReturn:
        return ok ? requestZhboBaseDataForReturnBtn() : void();
    default:
        return;
    }
}
