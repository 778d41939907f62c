#pragma once
// The player input record: what the player is to play and, once it runs,
// the working state of the play. Screens that open the player fill the
// fields of their play type; the player keeps the record until it closes.
// A new record has empty texts and lists, zero numbers, NO flags and no
// sub-records: play type 0. Texts use "" for "none".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DianboDescModel.h"
#include "DianboListModel.h"
#include "DianboSetModel.h"
#include "EPGModel.h"
#include "ZhiboModel.h"
#include "foundation/Json.h"

enum PlayType : int {
    kPlayTypeDianbo = 0,    // on-demand set
    kPlayTypeZhibo = 1,     // live channel
    kPlayTypeBackWatch = 2, // replay of a past programme (set by the player)
    kPlayTypeVideo = 3,     // single video
    kPlayTypeTimeShift = 4, // time-shift within the channel (set by the player)
};

// Keys of the stream table (and of the stream names in the string table).
inline constexpr const char* kPlayerStreamLow = "player_stream_low";
inline constexpr const char* kPlayerStreamNormal = "player_stream_normal";
inline constexpr const char* kPlayerStreamHigh = "player_stream_high";
inline constexpr const char* kPlayerStreamSuper = "player_stream_super";
inline constexpr const char* kPlayerStreamSuperSuper = "player_stream_super_super";
inline constexpr const char* kPlayerStreamAdjust = "player_stream_adjust";
inline constexpr const char* kPlayerStreamP2P = "player_stream_p2p"; // the engine's local playlist
inline constexpr const char* kPlayerStreamKeys[] = {kPlayerStreamLow,   kPlayerStreamNormal,     kPlayerStreamHigh,
                                                    kPlayerStreamSuper, kPlayerStreamSuperSuper, kPlayerStreamAdjust,
                                                    kPlayerStreamP2P};

// The set image an opening screen writes when the set's details are to
// give it.
inline constexpr const char* kSetImageFromDetails = "big_img";

struct VideoModel {
    std::string vid;
    std::string title;
    std::string shareUrl;
    std::string imgUrl;
    float totalDuration = 0; // seconds
    float curDuration = 0;   // the play position
};
using VideoModelPtr = std::shared_ptr<VideoModel>;

// The content-delivery network of the current stream.
struct VDNModel {
    std::string cdn_code; // reported as "cdn"
    std::string cdn_name;
};
using VDNModelPtr = std::shared_ptr<VDNModel>;

struct PlayerModel;
using PlayerModelPtr = std::shared_ptr<PlayerModel>;

struct PlayerModel {
    // --- Play and analytics ---
    int playType = kPlayTypeDianbo;
    bool noShowAnimated = false;
    std::string wch; // viewing path, segments joined with "~"
    std::string videoTag;
    std::string tongjiZhiboWch;
    std::string tongjiZhiboVideoTag;
    bool tongjiZhiboFromPindao = false;

    // --- Live channel ---
    std::string channelId;
    std::string p2pUrl; // the channel's code for the stream service and the engine
    std::string zhiboLiveUrl;
    std::string zhiboTitle;
    std::string zhiboChannel; // the channel group it was chosen from
    std::string zhiboShareUrl;
    std::string pindaoUrl;
    bool allowTS = false;
    bool allowStreamAdjust = false;
    bool allowStreamGaoqing = false;
    bool defaultStreamP2P = false;
    bool allowBackWatch = false;
    std::string zhiboBackWatchUrl;
    std::map<std::string, std::vector<EPGModelPtr>> zhiboEPGDatas; // "yyyyMMdd" -> the day's programmes
    std::string zhiboPlayingDate;
    int zhiboPlayingIndex = 0;
    std::vector<ZhiboModelPtr> pindaoDatas;
    std::vector<DianboListModelPtr> zhiboTuijianDatas;

    // --- On-demand set ---
    std::string dianboSetId;
    std::string dianboSetUrl;
    std::string dianboJingxuanUrl;
    std::string dianboTJUrl;
    std::string dianboCatCid;
    std::string dianboCate;
    std::string adId;
    std::string setImage;
    int showListModel = 0;
    int columnSo = 0;
    std::string vsetPageid;
    int dianboOrLanmu = 0;
    std::vector<DianboSetModelPtr> dianboSets;
    std::vector<DianboSetModelPtr> dianboJingxuanDatas;
    std::vector<DianboListModelPtr> dianboTJSets;
    DianboDescModelPtr dianboDescModel;
    DianboSetModelPtr _currentDianboSetModel;
    int _currentDianboPlayingIndex = 0;
    int _currentDianboPlayingTab = 0; // 0 episodes, 1 highlights
    std::string favedVid;
    float favedCurDuration = 0;
    float favedTotalDuration = 0;

    // --- Single video ---
    VideoModelPtr videoModel;

    // --- Streams ---
    std::string hls_url;
    std::map<std::string, std::string> streamsDict; // stream key -> address
    std::string defaultStreamKey;
    VDNModelPtr vdnModel;

    // --- Parsers of the on-demand replies ---
    // A new record from a set reply: its episodes and details.
    static PlayerModelPtr parserPlayerModel(const fnd::Json& reply);
    // The highlights step (DianboSetModel::parserDianboJingxuanModel).
    static void parserDianboJingxuanData(const fnd::Json& reply, PlayerModel& model);
    // Recommended sets: "data"."bigImg" items (order 1), then
    // "data"."itemList" item i (order i + 2), replacing dianboTJSets. A
    // non-empty "listUrl" replaces vsetId by its MD5.
    static void parserDianboTJSetsData(const fnd::Json& reply, PlayerModel& model);
    // Live recommendations of reply["list"], appended to zhiboTuijianDatas.
    static void parserZhiboTJData(const fnd::Json& reply, PlayerModel& model);
    // A column's latest episodes ("videoList") become the episodes; the
    // highlights are emptied.
    static void parserDianboLMLastData(const fnd::Json& reply, PlayerModel& model);
    // A column's episodes of a date range become the highlights.
    static void parserDianboTimeListData(const fnd::Json& reply, PlayerModel& model);

    // The record that plays on after a set reply. A column-style record
    // (columnSo 1) stays and only takes the reply's details; any other is
    // replaced by parserPlayerModel(reply) with the opening screen's fields
    // carried over. Either way a setImage of "big_img" becomes the details'
    // picture.
    static PlayerModelPtr takeSetReply(const PlayerModelPtr& current, const fnd::Json& reply);
};
