#pragma once
// The application's small persistent store of settings, flags and the
// signed-in user: typed values (text, integer, double, bool, date, array,
// dictionary) kept in one file under Library/Preferences. Every change is
// written through to the file, so nothing is lost when the process ends.
// Reads coerce as the application relies on: "1" and "YES" read as true, a
// numeric text reads as its integer, an absent key reads as false, 0 or "".
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Json.h"

namespace fnd {

// Answers with the device's preferred languages unless set.
inline constexpr const char* kPreferredLanguagesKey = "AppleLanguages";

class UserDefaults {
public:
    // The application's store, in Paths::preferences()/UserDefaults.json.
    static UserDefaults& standard();
    // Drops the standard store's memory; the next standard() reads the file
    // again under the current Paths root (what a relaunch sees).
    static void resetStandard();

    explicit UserDefaults(std::string file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Values that answer for keys never set; not saved.
    void registerDefaults(const Json& values);

    void set(const std::string& key, const Json& value); // null removes
    void setText(const std::string& key, const std::string& v) { set(key, Json(v)); }
    void setInteger(const std::string& key, int64_t v) { set(key, Json((long long)v)); }
    void setDouble(const std::string& key, double v) { set(key, Json(v)); }
    void setBool(const std::string& key, bool v) { set(key, Json(v)); }
    void setDate(const std::string& key, Date d);
    void remove(const std::string& key);

    bool has(const std::string& key) const;
    // The stored value as it is (a date reads as null here).
    Json object(const std::string& key) const;
    // A text; a number as its text; anything else "".
    std::string text(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolValue(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    // The value when it is an array (or a dictionary); null otherwise.
    Json array(const std::string& key) const;
    Json dictionary(const std::string& key) const;

    // Writes the file now; false when it cannot be written.
    bool synchronize();
    const std::string& file() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fnd
