/*
 * Holds the key-value store in memory and rewrites the whole JSON file on each change. Reads go
 * through Impl::find, which falls back from stored to registered values; the typed getters build
 * on object(), except date(), which needs the date mark that object() hides. Each store has its
 * own mutex, taken by the public methods, while a separate one guards the creation and dropping of
 * the standard store.
 */
#include "foundation/UserDefaults.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "foundation/Device.h"
#include "foundation/Paths.h"

namespace fnd {

namespace {

// JSON has no date type, so a date is a number plus this mark; without it a stored date could not
// be told from a plain double.
struct Value {
    Json json;
    bool isDate = false; // json holds the seconds since 1970
};

} // namespace

// The lock covers both maps. load, save and find do not take it themselves: the caller must hold
// it, except in the constructor, where no other thread can know the object yet. The file name is
// fixed after construction, so it is read without the lock.
struct UserDefaults::Impl {
    std::string file;
    mutable std::mutex lock;
    std::map<std::string, Value> values;
    std::map<std::string, Json> registered;

    // The file: {"values": {...}, "dates": ["key", ...]}.
    void load()
    {
        std::ifstream in(file, std::ios::binary);
        // No file is the normal state of a first start: the store begins empty, without a message.
        if (!in)
            return;
        std::stringstream ss;
        ss << in.rdbuf();
        std::optional<Json> doc = Json::parse(ss.str());
        if (!doc) {
            fprintf(stderr, "platform: user defaults file %s is not readable JSON; starting empty\n", file.c_str());
            return;
        }
        for (const auto& [k, v] : (*doc)["values"].members())
            values[k] = Value{v, false};
        for (const Json& k : (*doc)["dates"].items()) {
            auto it = values.find(k.textValue());
            // A mark counts only for a key that exists and holds a number, so date() can rely on
            // finding seconds. Other marks are ignored and vanish at the next save.
            if (it != values.end() && it->second.json.isNumber())
                it->second.isDate = true;
        }
    }

    bool save() const
    {
        // Only set values are written; registered ones must be registered again in each process.
        Json doc = Json::object(), vals = Json::object(), dates = Json::array();
        for (const auto& [k, v] : values) {
            vals.set(k, v.json);
            if (v.isDate)
                dates.push(k);
        }
        doc.set("values", vals);
        doc.set("dates", dates);
        std::string text = doc.dump();
        size_t slash = file.rfind('/');
        if (slash != std::string::npos)
            Paths::makeFolders(file.substr(0, slash));
        // A new file renamed over the old one: a crash never leaves half a file.
        std::string tmp = file + ".tmp" + std::to_string(getpid());
        // The process id in the temporary name keeps two processes from writing into the same
        // half-made file.
        FILE* f = fopen(tmp.c_str(), "wb");
        if (!f)
            return false;
        bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        // The call stands before "&& ok" so that it runs even after a failed write; in the other
        // order the fclose below would be skipped and the handle leaked.
        ok = fflush(f) == 0 && ok;
        ok = fclose(f) == 0 && ok;
        // On failure the previous file stays as it was and only the temporary one is removed.
        if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
            ::remove(tmp.c_str());
            return false;
        }
        return true;
    }

    // The stored value, or the registered one.
    std::optional<Value> find(const std::string& key) const
    {
        // The order matters: a set value hides a registered one, and either hides the device's
        // language list.
        auto it = values.find(key);
        if (it != values.end())
            return it->second;
        auto r = registered.find(key);
        if (r != registered.end())
            return Value{r->second, false};
        // The device's own answer, as the platform's global settings give it.
        if (key == kPreferredLanguagesKey) {
            // Built anew on each read and not stored, so it follows the device until the key is
            // set or registered.
            Json langs = Json::array();
            for (const std::string& l : Device::current().preferredLanguages())
                langs.push(l);
            return Value{langs, false};
        }
        return std::nullopt;
    }
};

namespace {

std::mutex g_standardLock;
std::unique_ptr<UserDefaults>& standardSlot()
{
    // Allocated once and never freed, so code running during static destruction at exit can still
    // use the store.
    static auto* slot = new std::unique_ptr<UserDefaults>();
    return *slot;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    std::lock_guard<std::mutex> g(g_standardLock);
    auto& slot = standardSlot();
    // Created at first use, so the Paths root must be in place before the first call.
    if (!slot)
        slot = std::make_unique<UserDefaults>(Paths::preferences() + "/UserDefaults.json");
    return *slot;
}

void UserDefaults::resetStandard()
{
    std::lock_guard<std::mutex> g(g_standardLock);
    // Destroys the store, so references obtained earlier from standard() must not be used
    // afterwards.
    standardSlot().reset();
}

UserDefaults::UserDefaults(std::string file) : m_impl(std::make_unique<Impl>())
{
    m_impl->file = std::move(file);
    m_impl->load();
}

UserDefaults::~UserDefaults() = default;

const std::string& UserDefaults::file() const
{
    return m_impl->file;
}

void UserDefaults::registerDefaults(const Json& values)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    // Merges into earlier registrations; for a key given twice the later value wins.
    for (const auto& [k, v] : values.members())
        m_impl->registered[k] = v;
}

void UserDefaults::set(const std::string& key, const Json& value)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    // Erasing rather than storing null lets the registered value answer again.
    if (value.isNull())
        m_impl->values.erase(key);
    else
        m_impl->values[key] = Value{value, false};
    // The change stays in memory even when the write fails; the next successful save carries it,
    // as the whole map is written each time.
    if (!m_impl->save())
        fprintf(stderr, "platform: cannot write user defaults file %s\n", m_impl->file.c_str());
}

void UserDefaults::setDate(const std::string& key, Date d)
{
    // Does not go through set, which would store the number without its date mark.
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->values[key] = Value{Json(d.seconds), true};
    if (!m_impl->save())
        fprintf(stderr, "platform: cannot write user defaults file %s\n", m_impl->file.c_str());
}

void UserDefaults::remove(const std::string& key)
{
    set(key, Json());
}

// Also true for a key that is only registered, and for the languages key.
bool UserDefaults::has(const std::string& key) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->find(key).has_value();
}

Json UserDefaults::object(const std::string& key) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto v = m_impl->find(key);
    // Dates come back as null, so the getters built on this treat them like an absent key.
    return v && !v->isDate ? v->json : Json();
}

std::string UserDefaults::text(const std::string& key) const
{
    Json v = object(key);
    // A bool gives its text too, not just texts and numbers.
    return v.isText() || v.isNumber() || v.isBool() ? v.asText() : "";
}

int64_t UserDefaults::integer(const std::string& key) const
{
    return object(key).asInt();
}

double UserDefaults::doubleValue(const std::string& key) const
{
    return object(key).asDouble();
}

bool UserDefaults::boolValue(const std::string& key) const
{
    return object(key).asBool();
}

std::optional<Date> UserDefaults::date(const std::string& key) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto v = m_impl->find(key);
    // A number stored with setDouble carries no mark and is not a date here.
    if (!v || !v->isDate)
        return std::nullopt;
    return Date{v->json.doubleValue()};
}

Json UserDefaults::array(const std::string& key) const
{
    Json v = object(key);
    return v.isArray() ? v : Json();
}

Json UserDefaults::dictionary(const std::string& key) const
{
    Json v = object(key);
    return v.isObject() ? v : Json();
}

// Changes are already written as they happen; this is a way to retry after a failed write and
// learn the outcome.
bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->save();
}

} // namespace fnd
