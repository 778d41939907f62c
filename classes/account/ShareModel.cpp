/*
 * Builds the share payload for whatever the player is showing. The play type picks the live or the
 * on-demand branch, which copies the titles, looks up the link and fills one of four Chinese
 * texts. The store link then ends the text, and the link switch decides how shareUrl is left.
 * Nothing is kept between calls.
 */
#include "ShareModel.h"

#include "PlayerModel.h"
#include "foundation/Format.h"

namespace {

// The arguments fill the %@ marks in order, so a text with a link takes one more than its twin:
// three against two for live, two against one on demand.
constexpr const char* kLiveWithLink = "我正在使用QiroVantelo客户端观看%@%@，邀请您一同观看！猛戳%@，客户端下载地址";
constexpr const char* kLiveNoLink = "我正在使用QiroVantelo客户端观看%@%@，邀请您一同观看！客户端下载地址";
constexpr const char* kDianboWithLink = "我正在使用QiroVantelo客户端观看%@，邀请您一同观看！猛戳%@，客户端下载地址";
constexpr const char* kDianboNoLink = "我正在使用QiroVantelo客户端观看%@，邀请您一同观看！客户端下载地址";

} // namespace

ShareModel ShareModel::fromPlay(const PlayerModel& record, const DianboSetModel* episode, const VideoModel* video,
                                const std::string& guideTitle, const std::string& shownTitle, long shareEnable,
                                const std::string& storeLink)
{
    ShareModel m;
    bool links = shareEnable != 0;
    // Replay and time-shift are programmes of a live channel too.
    bool live = record.playType == kPlayTypeZhibo || record.playType == kPlayTypeBackWatch ||
                record.playType == kPlayTypeTimeShift;
    std::string link;
    if (live) {
        m.playType = 1;
        m.zhiboChannel = record.zhiboTitle;
        m.zhiboCurrentEpg = guideTitle;
        link = record.zhiboShareUrl;
        m.content = links ? fnd::format(kLiveWithLink, m.zhiboChannel, m.zhiboCurrentEpg, link)
                          : fnd::format(kLiveNoLink, m.zhiboChannel, m.zhiboCurrentEpg);
    } else {
        m.playType = 0;
        m.dianboOrLanmu = record.dianboOrLanmu;
        m.dianboTitle = shownTitle;
        if (record.playType == kPlayTypeVideo) {
            // Without a video or an episode the link and picture stay empty, while the text still
            // names shownTitle.
            if (video) {
                link = video->shareUrl;
                m.imgUrl = video->imgUrl;
            }
        } else if (episode) {
            link = episode->shareUrl;
            m.imgUrl = episode->imgUrl;
            m.dianboTitle_description = episode->title;
        }
        m.content = links ? fnd::format(kDianboWithLink, shownTitle, link) : fnd::format(kDianboNoLink, shownTitle);
    }
    // shareEnable governs only the play link; the store link is added even when it is 0.
    m.content += storeLink;
    if (!links)
        m.shareUrl = "";
    else if (!link.empty())
        m.shareUrl = link;
    return m;
}
