#pragma once
// A play-history entry and, through its class methods, the three history
// tables: on-demand episodes ("history"), single videos ("video_history"),
// both with the position reached, and live channels ("zhibo_history").
// Every operation is synchronous on the database queue; playback control
// posts kPlayHistoryChanged after it writes.
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kPlayHistoryChanged = "kPlayHistoryChanged";

class PlayHistoryModel {
public:
    // A new record has every text absent and every number 0. Absent texts
    // are stored as NULL and read back absent.
    std::optional<std::string> videoId; // key of "history" and "video_history"
    std::optional<std::string> title;
    float playDuration = 0;  // seconds watched: the resume position
    float totalDuration = 0; // seconds
    std::optional<std::string> playDiffString; // not stored: conver2String of playDuration
    std::optional<std::string> shareUrl;
    std::optional<std::string> playRequestUrl;
    int videoType = 0; // not stored: 0 read from "history", 1 from "video_history"
    int dianboShowModel = 0;
    std::optional<std::string> dianboTJUrl;
    std::optional<std::string> dianboCatCid;
    std::optional<std::string> vsetPageid;
    int columnSo = 0;
    std::optional<std::string> channelId; // key of "zhibo_history"
    std::optional<std::string> p2pUrl;
    std::optional<std::string> zhiboLiveUrl;
    std::optional<std::string> channelName;
    std::optional<std::string> pindaoUrl;
    std::optional<std::string> zhiboShareUrl;
    std::optional<std::string> dianboSetId;

    // --- On-demand episodes ---
    // Newest inserted first; an update does not move an entry.
    static std::vector<PlayHistoryModel> getPlayHistory();
    // The last row with the id; a new record (videoId absent) when none.
    static PlayHistoryModel readPlayHistoryByVideoId(const std::string& videoId);
    static bool isPlayHistoryExists(const std::string& videoId);
    // Inserts the record, or, when its videoId is stored, updates only both
    // durations. False, writing nothing, without a title or a videoId, or
    // when the database failed.
    static bool addPlayHistory(const PlayHistoryModel& record);
    static bool deletePlayHistory(const PlayHistoryModel& record);
    static bool clearPlayHistory();

    // --- Single videos ---
    // Entries carry videoId, title, both durations and shareUrl, with
    // dianboSetId "" and videoType 1.
    static std::vector<PlayHistoryModel> getVideoPlayHistory();
    static PlayHistoryModel readVideoPlayHistoryByVideoId(const std::string& videoId);
    static bool isVideoPlayHistoryExists(const std::string& videoId);
    // First clears the record's episode fields (playRequestUrl, dianboTJUrl,
    // dianboCatCid, dianboSetId and vsetPageid to "", dianboShowModel and
    // columnSo to 0), then adds as addPlayHistory does; false without a
    // videoId.
    static bool addVideoPlayHistory(PlayHistoryModel& record);
    static bool deleteVideoPlayHistory(const PlayHistoryModel& record);
    static bool clearVideoPlayHistory();

    // --- Live channels ---
    // The newest three by save time.
    static std::vector<PlayHistoryModel> get3ZhiboPlayHistory();
    // Moves the channel to the top: its rows are replaced by one saved now
    // (whole seconds of the device clock), in one transaction. False
    // without a channelId or when the database failed.
    static bool addZhiboPlayHistory(const PlayHistoryModel& record);
    static bool deleteZhiboPlayHistory(const PlayHistoryModel& record);
    static bool clearZhiboPlayHistory();
    static bool isZhiboPlayHistoryExists(const std::string& channelId);

    // The "watched" text: below 60 seconds the seconds with one decimal and
    // the seconds word ("30.0秒"), else the minutes with one decimal and the
    // minutes word ("1.5分钟"); the point is always ".".
    static std::string conver2String(float seconds);
};
