#pragma once
// What is to be shared: the prepared text, the link, the preview picture's
// address and the titles the share sheet builds each network's message
// from. The player fills one afresh at each tap of its share button
// (fromPlay); the sheet records the target the viewer picks.
#include <memory>
#include <optional>
#include <string>

struct PlayerModel;
struct DianboSetModel;
struct VideoModel;

enum ShareCategory : int {
    kShareSina = 0,
    kShareWeixin = 1,  // a WeChat chat
    kShareTencent = 2,
    kShareQZone = 3,
    kSharePengyou = 4, // WeChat moments
};

struct ShareModel {
    std::string content;
    // The empty text when links are off; absent when links are on and what
    // plays has none (QZone then links the maker's site).
    std::optional<std::string> shareUrl;
    std::string imgUrl;
    int playType = 0;      // 1 a live channel's programme, 0 on demand
    int dianboOrLanmu = 0; // on demand: 1 opened from the programme columns
    std::string dianboTitle;
    std::string dianboTitle_description;
    std::string zhiboChannel;
    std::string zhiboCurrentEpg;
    int shareCategory = kShareSina;

    // The link as text ("" when absent).
    std::string link() const { return shareUrl.value_or(""); }

    // The payload of what plays. record: the player's; episode: the
    // on-demand episode playing; video: the single video; guideTitle: the
    // programme of a live channel (the guide entry played, or the one the
    // time-shift bar is on); shownTitle: the title the player shows;
    // shareEnable: the configuration's "share_enable" read as an integer
    // (0: no links); storeLink: ends every text.
    static ShareModel fromPlay(const PlayerModel& record, const DianboSetModel* episode, const VideoModel* video,
                               const std::string& guideTitle, const std::string& shownTitle, long shareEnable,
                               const std::string& storeLink);
};
using ShareModelPtr = std::shared_ptr<ShareModel>;
