// The player's requests: each kind keeps the tag of its latest request, so
// only the newest reply of a kind is used. Tags come from one source that
// never repeats; every value goes escaped into its address. A request
// whose required value is empty is not sent and answers as a failure.
#include "AppDelegate.h"
#include "LiveStatistics.h"
#include "PlayerAddresses.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "services/VideoAnalytics.h"
#include "ui/Button.h"
#include "ui/TableView.h"

namespace {

// A tag with no configured value gives "", so the address built from it then holds nothing but its
// own parameters.
std::string configEntry(const char* name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

// The live stream description of a channel code.
std::string zhiboBaseDataUrl(const std::string& code)
{
    // The configured entry must come without a query, since "?" is added here. The guide and
    // recommendation entries are continued with "&" and must already hold one.
    return configEntry("zbvdn_url") + "?channel=" + queryValue(code) + "&client=iosapp";
}

} // namespace

// Answers with an empty text and a null JSON, which the live description branches of
// requestDidReturn take as no object and turn into an alert. The caller must store the tag in its
// field first, or the reply matches nothing and is dropped.
void PlayerViewController::failRequestLater(const std::string& tag)
{
    // On a later turn, as a failed request answers; the close drops it.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::RunLoop::main().post(
        [weak, tag] {
            // The posted task holds a weak pointer, so it does not prolong the player's life; the
            // lock keeps the player alive just while the reply is handled.
            if (auto alive = std::static_pointer_cast<PlayerViewController>(weak.lock()))
                alive->requestDidReturn(tag, "", fnd::Json());
        },
        this);
}

// A day already held with programmes is only redrawn. A day held empty is asked for again, because
// a reply without programmes also leaves an entry in the map.
void PlayerViewController::requestZhiboEPGData(const std::string& date)
{
    auto held = _model->zhiboEPGDatas.find(date);
    if (held != _model->zhiboEPGDatas.end() && !held->second.empty()) {
        zhiboEPGTableView->reloadData();
        return;
    }
    // The reply handler cuts the date out after the first "#", so "T#D" files the programmes under
    // "D" and newTag() must not contain "#" itself. One field serves all days: asking for a second
    // day drops the first day's pending reply.
    zhiboEPGDataTimeStamp = Request::newTag() + "#" + date;
    Request().requestGet(zhiboEPGDataTimeStamp,
                         configEntry("epg_url") + "&c=" + queryValue(_model->channelId) + "&d=" + queryValue(date),
                         self(), true);
}

void PlayerViewController::requestZhiboPindaoData()
{
    zhiboPindaoDataTimeStamp = Request::newTag();
    Request().requestGet(zhiboPindaoDataTimeStamp, _model->pindaoUrl, self(), true);
}

void PlayerViewController::requestZhboBaseData()
{
    eventId = 0;
    // The reply ends this event before it looks at the JSON, so a failed answer ends it too. The
    // lambda captures nothing, so eventId has static storage and does not belong to one player
    // object.
    tellTracker(analyticsPlay, [](svc::PlayObject& play) { eventId = play.beginEvent(kTongjiEventName); });
    genPlayItemDict_tongji();
    zhiboBaseDataTimeStamp = Request::newTag();
    if (_model->p2pUrl.empty())
        return failRequestLater(zhiboBaseDataTimeStamp);
    Request().requestGet(zhiboBaseDataTimeStamp, zhiboBaseDataUrl(_model->p2pUrl), self(), true);
}

// On the engine stream no description is needed and the channel starts at once. Otherwise the
// reply rebuilds the stream addresses and goes straight to startPlay, without the title, favourite
// or ad steps of the first request.
void PlayerViewController::requestZhboBaseDataForReturnBtn()
{
    cancelPerform(Delayed::MarkReturnToZhibo);
    markReturnToZhiboWhenPausePlay = false;
    PlayerModel& m = *_model;
    if (m.defaultStreamKey == kPlayerStreamP2P)
        return startEngineChannel();
    zhiboBaseDataTimeStampReturnBtn = Request::newTag();
    if (m.p2pUrl.empty())
        return failRequestLater(zhiboBaseDataTimeStampReturnBtn);
    Request().requestGet(zhiboBaseDataTimeStampReturnBtn, zhiboBaseDataUrl(m.p2pUrl), self(), true);
}

void PlayerViewController::requestZhiboTuijianData()
{
    // Hidden until a reply brings a non-empty list; a null reply leaves it hidden.
    zhiboTitleTuijianBtn->setHidden(true);
    zhiboTuijianDataTimeStamp = Request::newTag();
    Request().requestGet(zhiboTuijianDataTimeStamp,
                         configEntry("lanmu_url") + "&channel=" + queryValue(_model->channelId) + "&n=100", self(),
                         true);
}

void PlayerViewController::requestZhiboBackWatchProtectData(int64_t stlong)
{
    cancelPerform(Delayed::MarkReturnToZhibo);
    markReturnToZhiboWhenPausePlay = false;
    isPlaying = false;
    cancelRequest(zhiboBackWatchVDNDataTimeStamp);
    const std::string base = configEntry("bq_url");
    // The separator depends on the entry: "a" continues as "a?client=iosapp", "a?x=1" as
    // "a?x=1&client=iosapp". The start time is moved on by 5, so 100 is sent as 105.
    const std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + "client=iosapp&channel=" +
                            queryValue(_model->p2pUrl) + "&starttime=" + std::to_string(stlong + 5);
    cancelRequest(adZhiboDataTimeStamp);
    zhiboBackWatchProtectDataTimeStamp = Request::newTag();
    if (_model->p2pUrl.empty())
        return failRequestLater(zhiboBackWatchProtectDataTimeStamp);
    Request().requestGet(zhiboBackWatchProtectDataTimeStamp, url, self(), true);
}

void PlayerViewController::requestZhiboBackwatchVDNData()
{
    // This method and requestZhiboBackWatchProtectData each cancel the other's tag and the live
    // ad's, so a late reply of one cannot act after the other has begun.
    cancelRequest(adZhiboDataTimeStamp);
    cancelRequest(zhiboBackWatchProtectDataTimeStamp);
    cancelRequest(zhiboBackWatchVDNDataTimeStamp);
    zhiboBackWatchVDNDataTimeStamp = Request::newTag();
    if (_model->p2pUrl.empty())
        return failRequestLater(zhiboBackWatchVDNDataTimeStamp);
    Request().requestGet(zhiboBackWatchVDNDataTimeStamp, zhiboBaseDataUrl(_model->p2pUrl), self(), true);
}
