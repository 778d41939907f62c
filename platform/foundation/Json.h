#pragma once
// One JSON value. Text, number, bool and null stay apart: the application
// treats the text "0", the number 0 and null differently. Reading a member
// that is missing, or of another kind, gives a null value or the reader's
// default instead of failing, as the application's models expect.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class Json {
public:
    enum class Kind { Null, Bool, Number, Text, Array, Object };
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b);
    Json(long long v);
    Json(int v) : Json((long long)v) {}
    Json(long v) : Json((long long)v) {}
    Json(unsigned v) : Json((long long)v) {}
    Json(unsigned long v);
    Json(unsigned long long v) : Json((unsigned long)v) {}
    Json(double v);
    Json(const char* text);
    Json(std::string text);
    Json(std::string_view text) : Json(std::string(text)) {}
    Json(Array items);
    Json(Object members);

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    // Parses JSON text. A top level other than an object or an array is
    // refused unless fragments are allowed. nullopt for anything malformed.
    static std::optional<Json> parse(std::string_view text, bool allowFragments = false);
    // Compact JSON text.
    std::string dump() const;

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isBool() const { return m_kind == Kind::Bool; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isInteger() const { return m_kind == Kind::Number && m_isInt; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isObject() const { return m_kind == Kind::Object; }

    // Exact readers: the value when it is of that kind, else the default.
    bool boolValue(bool def = false) const;
    int64_t intValue(int64_t def = 0) const;   // numbers only (a double is truncated)
    double doubleValue(double def = 0) const;  // numbers only
    const std::string& textValue() const;      // texts only ("" otherwise)

    // The application's lenient readers.
    // Text: a text as it is; a number as its decimal text; a bool as "1" or
    // "0"; anything else "".
    std::string asText() const;
    // Integer: a number truncated; a text by its leading integer; a bool as
    // 1 or 0; anything else 0.
    int64_t asInt() const;
    double asDouble() const;
    // Yes/no: a bool; a number other than 0; a text read as yes ("1", "YES").
    bool asBool() const;

    // Members and items. A missing member, an index out of range or a value
    // of another kind reads as null.
    const Json& operator[](const std::string& key) const&;
    const Json& operator[](const char* key) const& { return (*this)[std::string(key)]; }
    const Json& operator[](size_t index) const&;
    const Json& operator[](int index) const& { return index < 0 ? null() : (*this)[(size_t)index]; }
    // On a temporary, copies (see items()).
    Json operator[](const std::string& key) && { return (*this)[key]; }
    Json operator[](const char* key) && { return (*this)[std::string(key)]; }
    Json operator[](size_t index) && { return (*this)[index]; }
    Json operator[](int index) && { return (*this)[index]; }
    bool has(const std::string& key) const;
    size_t size() const; // items or members; 0 for other kinds
    bool empty() const { return size() == 0; }
    const Array& items() const&;
    const Object& members() const&;
    // On a temporary ("for (auto& e : load().items())") a copy, so that the
    // loop never walks a destroyed value.
    Array items() && { return items(); }
    Object members() && { return members(); }

    // Shorthands for a member read leniently.
    std::string textOf(const std::string& key) const { return (*this)[key].asText(); }
    int64_t intOf(const std::string& key) const { return (*this)[key].asInt(); }

    // Building. set turns a non-object into an empty object first; push does
    // the same for arrays.
    Json& set(const std::string& key, Json value);
    bool remove(const std::string& key);
    Json& push(Json value);

    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

    static const Json& null();

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    bool m_isInt = false;
    int64_t m_int = 0;
    double m_double = 0;
    // Shared until changed: values are copied freely.
    std::shared_ptr<const std::string> m_text;
    std::shared_ptr<Array> m_array;
    std::shared_ptr<Object> m_object;

    Array& ownArray();
    Object& ownObject();
};

} // namespace fnd
