// Stream switching: the bitrate menu lists the stream table's keys; a
// choice plays that stream, the engine's local playlist through the engine
// and any other straight from its address at the position reached, and
// restarts the engine's viewing report.
#include "AppDelegate.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "LiveStatistics.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UIView_HitTest.h"
#include "media/MoviePlayer.h"
#include "services/Analytics.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace {

// The menu's rows, in this order.
constexpr const char* kMenuOrder[] = {kPlayerStreamLow,   kPlayerStreamNormal, kPlayerStreamHigh,
                                      kPlayerStreamP2P,   kPlayerStreamAdjust, kPlayerStreamSuper,
                                      kPlayerStreamSuperSuper};

// One row of report texts per stream key. The label goes into the viewing report and may be null,
// while the category goes into the application event and is set in each row.
struct StreamTexts {
    const char* key;
    const char* label;    // the statistics label; null: none
    const char* category; // the application event's category
};
// The two super classes have no row here, so a switch to one of them reports no label and an empty
// category.
constexpr StreamTexts kStreamTexts[] = {
    {kPlayerStreamP2P, "P2P_biaoqing", "码率_P2P"},   {kPlayerStreamHigh, "CDN_gaoqing", "码率_高清"},
    {kPlayerStreamNormal, "CDN_biaoqing", "码率_标清"}, {kPlayerStreamAdjust, "CDN_zishiying", "码率_自适应"},
    {kPlayerStreamLow, nullptr, "码率_流畅"},
};

// Gives a pointer into the static table, so callers never free it. Null means the key has no
// texts, and malvCellBtnClicked checks for that before each use.
const StreamTexts* textsOf(const std::string& key)
{
    for (const StreamTexts& t : kStreamTexts)
        if (key == t.key)
            return &t;
    return nullptr;
}

std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

} // namespace

void PlayerViewController::malvBtnClicked()
{
    // The button works as a toggle: a second tap only closes the menu, and the rows are rebuilt at
    // the next opening.
    if (!malvView->isHidden()) {
        malvView->setHidden(true);
        return;
    }
    const PlayerModel& m = *_model;
    const double rowH = (int)malvBtn->frame().height();
    // One button height per entry of the stream table, cut to a whole number: three entries and a
    // 30.5 high button give 91, while each row is 30 high.
    const double h = (int)((double)m.streamsDict.size() * malvBtn->frame().height());
    malvView->setHidden(false);
    // Puts the menu's bottom edge at the button's top, taking the control bar to lie at the bottom
    // of modelView. With heights 320 and 60, the button at y 15 and a menu 90 high, y is 320 - 60
    // - 90 + 15 = 185 and the bottom is 275.
    malvView->setFrame(ui::Rect(malvBtn->frame().x(),
                                modelView->frame().height() - controlView->frame().height() - h + malvBtn->frame().y(),
                                malvBtn->frame().width(), h));
    // Rows of the previous opening go first, or they would pile up under the new ones and show an
    // old selection.
    while (!malvView->subviews().empty())
        malvView->subviews().back()->removeFromSuperview();
    double y = 0;
    // The controller owns the menu and so its rows; a strong reference in their actions would form
    // a cycle and keep the controller alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (const char* key : kMenuOrder) {
        if (!m.streamsDict.count(key))
            continue;
        auto row = std::make_shared<ui::Button>(ui::Rect(0, y, malvView->frame().width(), rowH));
        row->setTitle(text(key), ui::StateNormal);
        // The disabled title is used as storage for the stream key. malvCellBtnClicked reads it
        // back from there, because the visible title is translated text.
        row->setTitle(key, ui::StateDisabled);
        row->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        row->setTitleColor(AppUtily::hex2RGB("#48c4ff"), ui::StateHighlighted);
        row->setTitleColor(AppUtily::hex2RGB("#48c4ff"), ui::StateSelected);
        row->setBackgroundImage(AppUtily::loadBundleImage("dao-hang-an-niu-2-.png"), ui::StateHighlighted);
        row->setBackgroundImage(AppUtily::loadBundleImage("dao-hang-an-niu-2-.png"), ui::StateSelected);
        row->titleLabel()->setFont(malvBtn->titleLabel()->font());
        row->setSelected(m.defaultStreamKey == key);
        row->addTarget(
            this,
            [weak](ui::Control& sender) {
                if (auto alive = std::dynamic_pointer_cast<PlayerViewController>(weak.lock()))
                    alive->malvCellBtnClicked(static_cast<ui::Button&>(sender));
            },
            ui::TouchUpInside);
        malvView->addSubview(row);
        y += rowH;
    }
    if (ui::View* parent = malvView->superview())
        parent->bringSubviewToFront(malvView.get());
}

void PlayerViewController::malvCellBtnClicked(ui::Button& sender)
{
    PlayerModel& m = *_model;
    const std::string K = sender.title(ui::StateDisabled);
    if (K == m.defaultStreamKey)
        return;
    const bool p2p = K == kPlayerStreamP2P;
    auto entry = m.streamsDict.find(K);
    const std::string U = entry == m.streamsDict.end() ? "" : entry->second;
    // A row without a stream to play changes nothing.
    if (U.empty() || (!p2p && !isOutsideStreamUrl(U)))
        return;
    hidePlayControl();
    // Set before the engine is touched: p2pPlayNotification drops announcements unless this key is
    // the engine's, so after a switch to another stream a late playlist cannot take over the
    // player.
    m.defaultStreamKey = K;
    AppDelegate::sharedInstance().stopP2PChannel(m.p2pUrl);
    // On a replay or a time-shift the channel's streams are live: the
    // switch returns to live.
    if (m.playType == kPlayTypeBackWatch || m.playType == kPlayTypeTimeShift) {
        // p2pPlayNotification also requires the live type, so this must be changed before the
        // engine starts. The zeroed bar makes the start position read further down 0 instead of
        // the old replay position.
        m.playType = kPlayTypeZhibo;
        progressBar->setUserInteractionEnabled(false);
        progressBar->setCurValue(0);
        progressBar->setMaxValue(0);
    }
    // Both stay empty unless filled below. An engine play reports no address, since its playlist
    // only arrives later by notification.
    StatText network, address;
    if (p2p) {
        network = std::string("P2P");
        showBufferingView(true);
        // Nothing is played at this point; p2pPlayNotification hands the playlist to the movie
        // player once the engine announces it.
        AppDelegate::sharedInstance().startP2PChannel(m.p2pUrl, true);
    } else {
        network = m.vdnModel ? StatText(m.vdnModel->cdn_code) : std::nullopt;
        address = U;
        malvBtn->setTitle(text(K), ui::StateNormal);
        loadingView->setHidden(false);
        // The new stream goes on where the bar is, whatever the history
        // holds (it is written for episodes only, and late).
        adjustDianboDuration = false;
        // Preparation is held back with false so that the start time is in place before
        // prepareToPlay. The call also creates the player if there was none, which makes the
        // dereference below valid.
        switchPlayerUrl(U, false);
        media::MoviePlayer& movie = *player;
        const double at = progressBar->curValue();
        movie.setInitialPlaybackTime(at);
        movie.setCurrentPlaybackTime(at);
        movie.prepareToPlay();
        if (TSView)
            TSView->returnLivePlaying(false);
    }
    malvBtn->setTitle(getSutiableStreamTxt(), ui::StateNormal);

    const StreamTexts* texts = textsOf(K);
    // The running report is closed before the new one opens, as both are filed under the same
    // channel address.
    Beacon::end(m.p2pUrl);
    LiveStatistics statistics;
    Beacon::beginload(m.p2pUrl, statistics.getGSInfor(m.channelId, m.videoTag, network, address, true,
                                                       std::string("-"),
                                                       texts && texts->label ? StatText(std::string(texts->label))
                                                                             : std::nullopt,
                                                       m.wch, std::nullopt));
    std::string label;
    const std::string title = titleLabel->text();
    // playType may have been changed above, so a switch made during a replay or time-shift is
    // labelled as live. On demand, the category "LANMU=1" gives "栏目_" plus the programme's name,
    // and other categories give "点播_" plus it.
    if (m.playType == kPlayTypeDianbo) {
        const std::string name = m.dianboDescModel ? m.dianboDescModel->name : "";
        label = (m.dianboCatCid == "LANMU=1" ? "栏目_" : "点播_") + name;
    } else if (m.playType == kPlayTypeVideo) {
        label = "单视频_" + title;
    } else {
        label = "直播_" + m.zhiboTitle;
    }
    svc::AppAnalytics::shared().event(title, label, texts ? texts->category : "");
}
