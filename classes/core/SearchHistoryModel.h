#pragma once
// A searched keyword and, through its class methods, the two search
// histories of table "search": by channel (type 0) and by content (type 1).
// One row per keyword and type; each list shows the 50 most recently used.
// Every operation is synchronous on the database queue.
#include <optional>
#include <string>
#include <vector>

class SearchHistoryModel {
public:
    std::optional<std::string> historyTitle; // the keyword
    int type = 0; // neither read nor filled by the store

    // --- By channel (type 0) ---
    // At most 50, most recently used first.
    static std::vector<SearchHistoryModel> getHistoryChannelArray();
    // Adds the keyword, or refreshes its date when the list holds it (now
    // on the device clock). False when the database failed.
    static bool addHistoryChannel(const std::string& keyword);
    static bool deleteHistoryChannel(const SearchHistoryModel& record);
    static bool clearHistoryChannel();

    // --- By content (type 1), the same ---
    static std::vector<SearchHistoryModel> getHistoryContentArray();
    static bool addHistoryContent(const std::string& keyword);
    static bool deleteHistoryContent(const SearchHistoryModel& record);
    static bool clearHistoryContent();
};
