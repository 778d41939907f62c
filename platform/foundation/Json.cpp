/*
 * Stores one JSON value as a kind tag plus the field that kind uses, and converts it to and from
 * text. Texts, arrays and objects sit behind shared pointers, so copies are cheap; set, push and
 * remove go through ownArray or ownObject, which clone shared storage before changing it. parse
 * lets nlohmann's parser send events to Builder, which assembles nested values on a stack, and
 * dump walks the finished tree recursively.
 */
#include "foundation/Json.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/TextNumbers.h"

namespace fnd {

Json::Json(bool b) : m_kind(Kind::Bool), m_bool(b) {}

Json::Json(double v) : m_kind(Kind::Number), m_double(v) {}

// Without this overload a string literal would convert to bool, which C++ prefers to building a
// string class. A null pointer gives the null value, not an empty text.
Json::Json(const char* text) : m_kind(Kind::Text), m_text(std::make_shared<const std::string>(text ? text : ""))
{
    if (!text)
        *this = Json();
}

Json::Json(std::string text) : m_kind(Kind::Text), m_text(std::make_shared<const std::string>(std::move(text))) {}

Json::Json(Array items) : m_kind(Kind::Array), m_array(std::make_shared<Array>(std::move(items))) {}

Json::Json(Object members) : m_kind(Kind::Object), m_object(std::make_shared<Object>(std::move(members))) {}

Json::Json(long long v) : m_kind(Kind::Number), m_isInt(true), m_int(v) {}

// Above 9223372036854775807 the value is kept as a double: it loses low digits, where a plain cast
// would turn it negative.
Json::Json(unsigned long v) : m_kind(Kind::Number)
{
    if (v > (unsigned long)std::numeric_limits<int64_t>::max()) {
        m_double = (double)v;
    } else {
        m_isInt = true;
        m_int = (int64_t)v;
    }
}

// Never freed, so a reference handed out for a missing member stays valid even while the process
// exits.
const Json& Json::null()
{
    static const Json* n = new Json();
    return *n;
}

bool Json::boolValue(bool def) const
{
    return m_kind == Kind::Bool ? m_bool : def;
}

int64_t Json::intValue(int64_t def) const
{
    if (m_kind != Kind::Number)
        return def;
    if (m_isInt)
        return m_int;
    // NaN, the one value unequal to itself, would slip past both range tests below and reach the
    // cast.
    if (!(m_double == m_double))
        return 0;
    // Casting a double outside the range of int64_t is undefined, so 1e19 clamps to the maximum
    // and -1e19 to the minimum. Within range the cast cuts toward zero: -2.9 becomes -2.
    if (m_double >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (m_double <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return (int64_t)m_double;
}

double Json::doubleValue(double def) const
{
    if (m_kind != Kind::Number)
        return def;
    return m_isInt ? (double)m_int : m_double;
}

const std::string& Json::textValue() const
{
    static const std::string* empty = new std::string();
    return m_kind == Kind::Text ? *m_text : *empty;
}

std::string Json::asText() const
{
    switch (m_kind) {
    case Kind::Text:
        return *m_text;
    case Kind::Number:
        return m_isInt ? std::to_string(m_int) : numberText(m_double);
    case Kind::Bool:
        return m_bool ? "1" : "0";
    default:
        return "";
    }
}

int64_t Json::asInt() const
{
    switch (m_kind) {
    case Kind::Text:
        return leadingInteger(*m_text);
    case Kind::Number:
        return intValue();
    case Kind::Bool:
        return m_bool ? 1 : 0;
    default:
        return 0;
    }
}

double Json::asDouble() const
{
    switch (m_kind) {
    case Kind::Text:
        return leadingDouble(*m_text);
    case Kind::Number:
        return doubleValue();
    case Kind::Bool:
        return m_bool ? 1 : 0;
    default:
        return 0;
    }
}

bool Json::asBool() const
{
    switch (m_kind) {
    case Kind::Text:
        return textIsYes(*m_text);
    case Kind::Number:
        // The double is tested uncut: 0.5 is yes, though asInt reads it as 0.
        return m_isInt ? m_int != 0 : m_double != 0;
    case Kind::Bool:
        return m_bool;
    default:
        return false;
    }
}

// Uses find because std::map's own operator[] would insert the missing key. The result may point
// into the stored map, so don't keep it across a change to this value.
const Json& Json::operator[](const std::string& key) const&
{
    if (m_kind != Kind::Object)
        return null();
    auto it = m_object->find(key);
    return it == m_object->end() ? null() : it->second;
}

const Json& Json::operator[](size_t index) const&
{
    if (m_kind != Kind::Array || index >= m_array->size())
        return null();
    return (*m_array)[index];
}

// A member stored as null counts as present here, while operator[] gives null for it and for a
// missing key alike.
bool Json::has(const std::string& key) const
{
    return m_kind == Kind::Object && m_object->count(key) != 0;
}

size_t Json::size() const
{
    if (m_kind == Kind::Array)
        return m_array->size();
    if (m_kind == Kind::Object)
        return m_object->size();
    return 0;
}

const Json::Array& Json::items() const&
{
    static const Array* empty = new Array();
    return m_kind == Kind::Array ? *m_array : *empty;
}

const Json::Object& Json::members() const&
{
    static const Object* empty = new Object();
    return m_kind == Kind::Object ? *m_object : *empty;
}

// Makes this value the sole owner of its items before a change. After b = a the use count is 2, so
// b.push clones the vector and a keeps its old items. Nested values go on sharing their storage
// until they are changed themselves. Another kind loses its content and becomes an empty array.
Json::Array& Json::ownArray()
{
    if (m_kind != Kind::Array)
        *this = Json(Array{});
    else if (m_array.use_count() > 1)
        m_array = std::make_shared<Array>(*m_array);
    return *m_array;
}

Json::Object& Json::ownObject()
{
    if (m_kind != Kind::Object)
        *this = Json(Object{});
    else if (m_object.use_count() > 1)
        m_object = std::make_shared<Object>(*m_object);
    return *m_object;
}

// Taking value by copy lets an object be put into itself: the copy raises the use count to 2,
// ownObject clones the members, and the old map goes in without forming a cycle.
Json& Json::set(const std::string& key, Json value)
{
    ownObject()[key] = std::move(value);
    return *this;
}

bool Json::remove(const std::string& key)
{
    // Tested first so that a missing key neither clones shared members nor turns another kind into
    // an object.
    if (m_kind != Kind::Object || !m_object->count(key))
        return false;
    return ownObject().erase(key) != 0;
}

Json& Json::push(Json value)
{
    ownArray().push_back(std::move(value));
    return *this;
}

// Kinds must match, so true, 1 and "1" all differ. An integer and a double are compared as
// doubles, so 1 equals 1.0.
bool Json::operator==(const Json& o) const
{
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return m_bool == o.m_bool;
    case Kind::Number:
        if (m_isInt && o.m_isInt)
            return m_int == o.m_int;
        return doubleValue() == o.doubleValue();
    case Kind::Text:
        return *m_text == *o.m_text;
    case Kind::Array:
        return *m_array == *o.m_array;
    case Kind::Object:
        return *m_object == *o.m_object;
    }
    return false;
}

// ---- text ----

namespace {

// Builds the value while the parser reads, with a depth limit so that a
// hostile document of deep nesting cannot exhaust the stack later.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Counts containers open at once: the 513th nested one is refused and the parse fails. write
    // and operator== recurse once per level.
    static constexpr size_t kMaxDepth = 512;

    bool null() override { return add(Json()); }
    bool boolean(bool v) override { return add(Json(v)); }
    bool number_integer(number_integer_t v) override { return add(Json((long long)v)); }
    bool number_unsigned(number_unsigned_t v) override
    {
        if (v > (number_unsigned_t)std::numeric_limits<int64_t>::max())
            return add(Json((double)v));
        return add(Json((long long)v));
    }
    bool number_float(number_float_t v, const string_t&) override { return add(Json((double)v)); }
    bool string(string_t& v) override { return add(Json(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override
    {
        // The name waits here until its value is complete. A repeated key goes through set again,
        // so the later value wins.
        m_keys.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    Json result;

private:
    bool add(Json v)
    {
        if (m_stack.empty()) {
            result = std::move(v);
            return true;
        }
        Json& top = m_stack.back();
        if (top.isArray())
            top.push(std::move(v));
        else
            top.set(m_keys.back(), std::move(v));
        return true;
    }
    bool open(Json container)
    {
        if (m_stack.size() >= kMaxDepth)
            return false;
        m_stack.push_back(std::move(container));
        // Arrays get an unused slot too, which keeps m_keys level with m_stack.
        m_keys.emplace_back();
        return true;
    }
    // The container comes off the stack before add, so that add finds its parent on top. For
    // {"a":[1]}, m_keys is ["a", ""] while the array is open and ["a"] after the pop, so the array
    // lands under "a".
    bool close()
    {
        Json done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        return add(std::move(done));
    }

    std::vector<Json> m_stack;
    std::vector<std::string> m_keys;
};

void writeText(std::string& out, const std::string& s)
{
    out += '"';
    // The type must be unsigned: as signed char, UTF-8 bytes from 0x80 up would be negative, pass
    // the c < 0x20 test and be escaped one by one.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char esc[8];
                snprintf(esc, sizeof(esc), "\\u%04x", c);
                out += esc;
            } else {
                out += (char)c;
            }
        }
    }
    out += '"';
}

void write(std::string& out, const Json& v)
{
    switch (v.kind()) {
    case Json::Kind::Null:
        out += "null";
        break;
    case Json::Kind::Bool:
        out += v.boolValue() ? "true" : "false";
        break;
    case Json::Kind::Number:
        if (v.isInteger()) {
            out += std::to_string(v.intValue());
        } else {
            // Infinity minus itself is NaN, so d - d == 0 holds for finite numbers only.
            double d = v.doubleValue();
            // JSON has no NaN or infinity.
            out += (d == d && d - d == 0) ? numberText(d) : "null";
        }
        break;
    case Json::Kind::Text:
        writeText(out, v.textValue());
        break;
    case Json::Kind::Array: {
        out += '[';
        bool first = true;
        for (const Json& item : v.items()) {
            if (!first)
                out += ',';
            first = false;
            write(out, item);
        }
        out += ']';
        break;
    }
    case Json::Kind::Object: {
        out += '{';
        bool first = true;
        // Members come out in the map's key order, not the order in which they were read or set.
        for (const auto& [key, item] : v.members()) {
            if (!first)
                out += ',';
            first = false;
            writeText(out, key);
            out += ':';
            write(out, item);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

std::optional<Json> Json::parse(std::string_view text, bool allowFragments)
{
    Builder b;
    // The final true asks for strict parsing: text left after the first value, as in "[1] x", is
    // an error.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
    if (!ok)
        return std::nullopt;
    if (!allowFragments && !b.result.isArray() && !b.result.isObject())
        return std::nullopt;
    return std::move(b.result);
}

std::string Json::dump() const
{
    std::string out;
    write(out, *this);
    return out;
}

} // namespace fnd
