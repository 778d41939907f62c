/*
 * Reads and writes the three history tables and turns their rows into records. Episodes and videos
 * share one set of helpers, which take a PositionTable of statements, so their public methods
 * differ in the table they pass and in what they check or clear before a write. Reads map each row
 * through readPositionRow, which also derives the display text; writes go through addOrUpdate,
 * which keeps one column order for both tables. Live channels have statements of their own, and
 * saving one deletes its old rows and inserts a new one inside a transaction.
 */
#include "PlayHistoryModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DataBase.h"
#include "StringManager.h"
#include "foundation/Dates.h"

namespace {

// The statements of "history" and "video_history".
struct PositionTable {
    const char* selectAll;
    const char* selectById;
    const char* update;
    const char* insert;
    const char* deleteById;
    const char* clear;
};

// The initialiser is positional, so the strings must stay in the order of PositionTable's fields.
// The insert's twelve columns must also keep the order in which addOrUpdate lists its values, here
// and in kVideos.
const PositionTable kEpisodes = {
    "SELECT * FROM history",
    "SELECT * FROM history where videoId=?",
    "update history set playDuration=?, totalDuration=? where videoId=?",
    "insert into history(videoId, title, playDuration, totalDuration, shareUrl, playRequestUrl, dianboTJUrl, "
    "dianboShowModel, dianboCatCid, dianboSetId, vsetPageid, columnSo) values(?,?,?,?,?,?,?,?,?,?,?,?)",
    "Delete FROM history where videoId = ?",
    "delete from history",
};

const PositionTable kVideos = {
    "SELECT * FROM video_history",
    "SELECT * FROM video_history where videoId=?",
    "update video_history set playDuration=?, totalDuration=? where videoId=?",
    "insert into video_history(videoId, title, playDuration, totalDuration, shareUrl, playRequestUrl, dianboTJUrl, "
    "dianboShowModel, dianboCatCid, dianboSetId, vsetPageid, columnSo) values(?,?,?,?,?,?,?,?,?,?,?,?)",
    "Delete FROM video_history where videoId = ?",
    "delete from video_history",
};

// Shared by the plain delete and by addZhiboPlayHistory, which runs it before its insert.
constexpr const char* kZhiboDelete = "Delete FROM zhibo_history where channelId = ?";

// Decimal texts are written and read with "." whatever the process's
// locale, so a comma locale cannot turn 30.5 into "30,500000" (read back 30).
std::string fixed(double value, int digits)
{
    // Callers pass floats. The longest finite one with six decimals takes 47 characters (sign, 39
    // digits, point, 6 decimals), so it fits.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, digits);
    // to_chars writes no terminating zero, so the string's end comes from r.ptr. A value too long
    // for the buffer gives "0".
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

float readSeconds(const std::optional<std::string>& text)
{
    // from_chars leaves v alone when it finds no number or one out of range, so absent, empty or
    // non-numeric text reads as 0. It stops at the first character that doesn't fit: "12abc" reads
    // as 12.
    float v = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), v);
    return v;
}

bool hasText(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

PlayHistoryModel readPositionRow(const SqlRows& rows, const PositionTable& table)
{
    PlayHistoryModel m;
    m.videoId = rows.textForColumn("videoId");
    m.title = rows.textForColumn("title");
    m.playDuration = readSeconds(rows.textForColumn("playDuration"));
    m.totalDuration = readSeconds(rows.textForColumn("totalDuration"));
    m.shareUrl = rows.textForColumn("shareUrl");
    // The table is recognised by its address, not its contents, so callers must pass kEpisodes
    // itself; a copy of it would be read as videos. For videos the remaining episode columns are
    // not read, and those fields keep a new record's defaults.
    if (&table == &kEpisodes) {
        m.playRequestUrl = rows.textForColumn("playRequestUrl");
        m.dianboTJUrl = rows.textForColumn("dianboTJUrl");
        m.dianboShowModel = int(rows.intForColumn("dianboShowModel"));
        m.dianboCatCid = rows.textForColumn("dianboCatCid");
        m.dianboSetId = rows.textForColumn("dianboSetId");
        m.vsetPageid = rows.textForColumn("vsetPageid");
        m.columnSo = int(rows.intForColumn("columnSo"));
        m.videoType = 0;
    } else {
        m.dianboSetId = "";
        m.videoType = 1;
    }
    // Must follow the reading of playDuration, from which the text is made.
    m.playDiffString = PlayHistoryModel::conver2String(m.playDuration);
    return m;
}

// Newest inserted first.
std::vector<PlayHistoryModel> readAll(const PositionTable& table)
{
    auto list = DataBase::readRecords(table.selectAll, {}, [&](const SqlRows& r) { return readPositionRow(r, table); });
    // The select has no "order by", so newest-first depends on the database returning rows in
    // insertion order, which is then reversed.
    std::reverse(list.begin(), list.end());
    return list;
}

PlayHistoryModel readById(const PositionTable& table, const std::string& videoId)
{
    auto rows =
        DataBase::readRecords(table.selectById, {videoId}, [&](const SqlRows& r) { return readPositionRow(r, table); });
    return rows.empty() ? PlayHistoryModel() : rows.back();
}

bool addOrUpdate(const PositionTable& table, const PlayHistoryModel& r)
{
    // Both durations are bound as texts with six decimals: 30.5 goes out as "30.500000", which
    // readSeconds turns back into 30.5.
    std::string played = fixed(r.playDuration, 6), total = fixed(r.totalDuration, 6);
    // Each value list must match its statement's placeholders in number and order. The update
    // takes only the durations and the id, so a stored row keeps its first title and addresses
    // even when the record brings new ones.
    return DataBase::updateOrInsert(table.selectById, {r.videoId}, table.update, {played, total, r.videoId},
                                    table.insert,
                                    {r.videoId, r.title, played, total, r.shareUrl, r.playRequestUrl, r.dianboTJUrl,
                                     r.dianboShowModel, r.dianboCatCid, r.dianboSetId, r.vsetPageid, r.columnSo});
}

} // namespace

std::vector<PlayHistoryModel> PlayHistoryModel::getPlayHistory()
{
    return readAll(kEpisodes);
}

PlayHistoryModel PlayHistoryModel::readPlayHistoryByVideoId(const std::string& videoId)
{
    return readById(kEpisodes, videoId);
}

bool PlayHistoryModel::isPlayHistoryExists(const std::string& videoId)
{
    return DataBase::hasRow(kEpisodes.selectById, {videoId});
}

bool PlayHistoryModel::addPlayHistory(const PlayHistoryModel& record)
{
    // A row without a videoId could never be found again ("videoId=?"
    // matches no NULL), so each play would add another.
    if (!hasText(record.title) || !hasText(record.videoId))
        return false;
    return addOrUpdate(kEpisodes, record);
}

bool PlayHistoryModel::deletePlayHistory(const PlayHistoryModel& record)
{
    // With an absent videoId the condition compares with NULL, which is never true, so no row is
    // removed.
    return DataBase::executeUpdate(kEpisodes.deleteById, {record.videoId});
}

bool PlayHistoryModel::clearPlayHistory()
{
    return DataBase::executeUpdate(kEpisodes.clear);
}

std::vector<PlayHistoryModel> PlayHistoryModel::getVideoPlayHistory()
{
    return readAll(kVideos);
}

PlayHistoryModel PlayHistoryModel::readVideoPlayHistoryByVideoId(const std::string& videoId)
{
    return readById(kVideos, videoId);
}

bool PlayHistoryModel::isVideoPlayHistoryExists(const std::string& videoId)
{
    return DataBase::hasRow(kVideos.selectById, {videoId});
}

bool PlayHistoryModel::addVideoPlayHistory(PlayHistoryModel& record)
{
    // The clearing comes before the videoId check and acts on the caller's own object, so a
    // rejected record comes back changed too. Callers that still need the episode fields must pass
    // a copy.
    record.playRequestUrl = "";
    record.dianboTJUrl = "";
    record.dianboCatCid = "";
    record.dianboSetId = "";
    record.vsetPageid = "";
    record.dianboShowModel = 0;
    record.columnSo = 0;
    if (!hasText(record.videoId))
        return false;
    return addOrUpdate(kVideos, record);
}

bool PlayHistoryModel::deleteVideoPlayHistory(const PlayHistoryModel& record)
{
    return DataBase::executeUpdate(kVideos.deleteById, {record.videoId});
}

bool PlayHistoryModel::clearVideoPlayHistory()
{
    return DataBase::executeUpdate(kVideos.clear);
}

std::vector<PlayHistoryModel> PlayHistoryModel::get3ZhiboPlayHistory()
{
    // saveTime only sorts the rows and isn't copied into the record. The lambda fills just the
    // channel fields, so videoId, title and the durations stay at their defaults.
    return DataBase::readRecords("SELECT * FROM zhibo_history order by saveTime desc limit 3", {},
                                 [](const SqlRows& rows) {
                                     PlayHistoryModel m;
                                     m.channelId = rows.textForColumn("channelId");
                                     m.p2pUrl = rows.textForColumn("p2pUrl");
                                     m.zhiboLiveUrl = rows.textForColumn("zhiboLiveUrl");
                                     m.channelName = rows.textForColumn("channelName");
                                     m.pindaoUrl = rows.textForColumn("pindaoUrl");
                                     m.zhiboShareUrl = rows.textForColumn("zhiboShareUrl");
                                     return m;
                                 });
}

bool PlayHistoryModel::addZhiboPlayHistory(const PlayHistoryModel& r)
{
    // As with videoId: a channel without an id would pile up rows.
    if (!hasText(r.channelId))
        return false;
    // Rounded down to a whole number: 1000.9 is saved as 1000.
    auto saveTime = int64_t(std::floor(fnd::Date::now().seconds));
    // Starts false, so the method reports failure if the block below never runs. The transaction's
    // own result reaches the caller only through this variable.
    bool ok = false;
    bool ran = DataBase::inDatabase([&](SqlConnection& db) {
        // The insert is tried only after the delete succeeded, and the combined result is what
        // inTransaction receives. Splitting the two statements up could leave a channel deleted
        // but not saved again.
        ok = db.inTransaction([&] {
            return db.executeUpdate(kZhiboDelete, {r.channelId}) &&
                   db.executeUpdate("insert into zhibo_history(channelId, p2pUrl, zhiboLiveUrl, channelName, "
                                    "pindaoUrl, zhiboShareUrl, saveTime) values(?,?,?,?,?,?,?)",
                                    {r.channelId, r.p2pUrl, r.zhiboLiveUrl, r.channelName, r.pindaoUrl,
                                     r.zhiboShareUrl, saveTime});
        });
    });
    return ran && ok;
}

bool PlayHistoryModel::deleteZhiboPlayHistory(const PlayHistoryModel& record)
{
    return DataBase::executeUpdate(kZhiboDelete, {record.channelId});
}

bool PlayHistoryModel::clearZhiboPlayHistory()
{
    return DataBase::executeUpdate("delete from zhibo_history");
}

bool PlayHistoryModel::isZhiboPlayHistoryExists(const std::string& channelId)
{
    return DataBase::hasRow("SELECT * FROM zhibo_history where channelId=?", {channelId});
}

std::string PlayHistoryModel::conver2String(float seconds)
{
    StringManager& strings = StringManager::sharedLanguageManager();
    // The unit is chosen before rounding, so 59.97 still counts as seconds and shows as "60.0"
    // with the seconds word, while 60 shows as "1.0" with the minutes word. Negative values take
    // this branch too.
    if (seconds < 60)
        return fixed(seconds, 1) + strings.stringWithLanguageKey("center_history_time_sec");
    float minutes = seconds / 60;
    // From 60 seconds up, minutes is at least 1, so this catches only NaN, which fails both
    // comparisons and is shown as 1.0 minutes.
    if (!(minutes > 0))
        minutes = 1.0f;
    return fixed(minutes, 1) + strings.stringWithLanguageKey("center_history_time_min");
}
