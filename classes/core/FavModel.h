#pragma once
// A favourite, a live channel or an on-demand set, and through its class
// methods the favourites table "fav". The key of a favourite is its
// channelId alone, whatever its kind: a live channel and an on-demand set
// with the same identifier are one favourite to isFaved, readFavModelById
// and the deletes. Every operation is synchronous on the database queue;
// callers post kShoucangDidChangeNotification themselves.
#include <optional>
#include <string>
#include <vector>

// Object text "%d_add_%@" or "%d_del_%@" (kind, key).
inline constexpr const char* kShoucangDidChangeNotification = "shoucangDidChangeNotification";

class FavModel {
public:
    static constexpr int kFavTypeDianbo = 0; // on-demand set
    static constexpr int kFavTypeZhibo = 1;  // live channel

    // Absent texts are stored as NULL and read back absent.
    int modelId = 0; // "contId", assigned by the database
    int favType = kFavTypeDianbo;
    std::optional<std::string> zhiboIconImgUrl = "";
    std::optional<std::string> playUrl = "";
    std::optional<std::string> p2pUrl = "";
    std::optional<std::string> title = "";
    std::optional<std::string> thumbUrl = "";
    std::optional<std::string> extra = "";
    std::optional<std::string> shareUrl = "";
    std::optional<std::string> channelId = ""; // the key
    int livingTotalDuration = 0; // not stored: filled by the favourites screen
    int livingNowDuration = 0;   // not stored
    int dianboShowModel = 0;
    std::optional<std::string> dianboTJUrl;
    std::optional<std::string> pindaoUrl;
    std::optional<std::string> dianboCatCid;
    std::string refreshTimeStamp = "0"; // not stored
    int titleLinesCount = 0;            // 1 or 2, set by addFavs
    std::optional<std::string> vsetPageid;
    int columnSo = 0;

    // Every row of "fav" in table order.
    static std::vector<FavModel> getFavs();
    // The last row with the key; a new record (channelId "") when none.
    static FavModel readFavModelById(const std::string& key);
    // Sets record.titleLinesCount (2 when the title is higher than 40
    // points at 17 points in a width of 145), then inserts the record, or,
    // when its key is stored, updates only that row's thumbUrl, extra and
    // titleLinesCount. False when nothing could be written or the record
    // has no key.
    static bool addFavs(FavModel& record);
    // Deletes every row with the key. False only when the database failed.
    static bool deleteFav(const FavModel& record);
    static bool deleteFavById(const std::string& key);
    // Every live-channel (clearFavsZhibo) or on-demand (clearFavsDianbo) row.
    static bool clearFavsZhibo();
    static bool clearFavsDianbo();
    static bool isFaved(const std::string& key);
};
