// JSON values keep text, number, bool and null apart, read leniently where
// the application does, and refuse malformed or hostile text.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "foundation/Json.h"

using fnd::Json;

// Parses small documents and checks what the readers give for each kind of value, then which texts
// are refused, then that built values survive dump() and parse(). Lookups never fail in these
// tests: a missing member, a bad index or the wrong kind gives a null value, which reads as empty
// text, 0 or false. Parsing reports failure through an empty optional instead, so that is checked
// before use.
TEST(Json, KindsStayApartAndLenientReadersFollowTheApplication)
{
    struct Case {
        const char* member; // the member's JSON text
        Json::Kind kind;
        const char* asText;
        int64_t asInt;
        bool asBool;
    };
    // Integers too large for 64 bits stop at INT64_MAX, whether they come from a number or a text.
    // Text skips leading spaces and stops at the first character that is not a digit, so "  -7
    // days" reads as -7. YES is true although its integer is 0, while abc is false.
    const Case cases[] = {
        {"\"0\"", Json::Kind::Text, "0", 0, false},
        {"0", Json::Kind::Number, "0", 0, false},
        {"null", Json::Kind::Null, "", 0, false},
        {"false", Json::Kind::Bool, "0", 0, false},
        {"true", Json::Kind::Bool, "1", 1, true},
        {"\"12abc\"", Json::Kind::Text, "12abc", 12, true},
        {"\"  -7 days\"", Json::Kind::Text, "  -7 days", -7, true},
        {"\"YES\"", Json::Kind::Text, "YES", 0, true},
        {"\"abc\"", Json::Kind::Text, "abc", 0, false},
        {"2.75", Json::Kind::Number, "2.75", 2, true},
        {"-3", Json::Kind::Number, "-3", -3, true},
        {"1e20", Json::Kind::Number, "1e+20", INT64_MAX, true},
        {"9223372036854775807", Json::Kind::Number, "9223372036854775807", INT64_MAX, true},
        {"\"99999999999999999999\"", Json::Kind::Text, "99999999999999999999", INT64_MAX, true},
        {"[1]", Json::Kind::Array, "", 0, false},
        {"{}", Json::Kind::Object, "", 0, false},
    };
    for (const Case& c : cases) {
        // The value is wrapped in an object because parse() refuses a bare value unless fragments
        // are allowed.
        std::string text = std::string("{\"v\":") + c.member + "}";
        auto doc = Json::parse(text);
        ASSERT_TRUE(doc) << text;
        const Json& v = (*doc)["v"];
        EXPECT_EQ(v.kind(), c.kind) << c.member;
        EXPECT_EQ(v.asText(), c.asText) << c.member;
        EXPECT_EQ(doc->textOf("v"), c.asText) << c.member;
        EXPECT_EQ(v.asInt(), c.asInt) << c.member;
        EXPECT_EQ(doc->intOf("v"), c.asInt) << c.member;
        EXPECT_EQ(v.asBool(), c.asBool) << c.member;
    }
    auto doc = Json::parse("{\"zero\":\"0\",\"num\":0,\"nil\":null}");
    ASSERT_TRUE(doc);
    // All three read as 0 through asInt(), yet equality also compares the kind.
    EXPECT_NE((*doc)["zero"], (*doc)["num"]);
    EXPECT_NE((*doc)["num"], (*doc)["nil"]);
    EXPECT_TRUE((*doc)["nil"].isNull());
    // has() tells an absent member from one that is present but null; operator[] gives null for
    // both.
    EXPECT_FALSE(doc->has("missing"));
    EXPECT_TRUE(doc->has("nil"));
}

TEST(Json, MissingAndMistypedMembersReadAsDefaults)
{
    auto doc = Json::parse(R"({"data":[{"title":"a","url":"u1"},7,{"title":"b"}],"n":"x"})");
    ASSERT_TRUE(doc);
    const Json& data = (*doc)["data"];
    EXPECT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0]["url"].asText(), "u1");
    EXPECT_TRUE(data[1]["title"].isNull()) << "a member of a number";
    EXPECT_TRUE(data[2]["url"].isNull());
    EXPECT_TRUE(data[99].isNull());
    EXPECT_TRUE(data[-1].isNull());
    EXPECT_TRUE((*doc)["n"][0].isNull()) << "an index into a text";
    // Each step on a null value gives null again, so a chain of lookups needs no check in between.
    EXPECT_TRUE((*doc)["missing"]["deeper"]["still"].isNull());
    EXPECT_EQ((*doc)["missing"].intOf("x"), 0);
    EXPECT_TRUE((*doc)["n"].items().empty());
}

TEST(Json, OnlyWellFormedDocumentsParse)
{
    struct Case {
        std::string text;
        bool ok;
        bool okAsFragment;
    };
    // A bare null, number or text passes only as a fragment, while an object or array passes
    // either way. Nesting 400 deep is accepted and 600 is refused, so the limit lies between them.
    const Case cases[] = {
        {"{\"a\":1}", true, true},
        {"[1,2]", true, true},
        {" \n[]\n", true, true},
        {"null", false, true},
        {"0", false, true},
        {"\"text\"", false, true},
        {"", false, false},
        {"<html>not json</html>", false, false},
        {"{\"a\":1", false, false},
        {"{\"a\":1} trailing", false, false},
        {"{'a':1}", false, false},
        {"[1,]", false, false},
        {"{\"a\":\"\xff\xfe\"}", false, false}, // not UTF-8
        {std::string(600, '[') + std::string(600, ']'), false, false}, // nested too deep
        {std::string(400, '[') + std::string(400, ']'), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Json::parse(c.text).has_value(), c.ok) << c.text.substr(0, 40);
        EXPECT_EQ(Json::parse(c.text, true).has_value(), c.okAsFragment) << c.text.substr(0, 40);
    }
}

TEST(Json, BuildsAndWritesBackTheSameValue)
{
    Json v = Json::object();
    v.set("text", "line\nbreak \"quoted\" \\ \x01 中文");
    v.set("int", 42);
    // This is -(2^53 + 1), which a double can't hold exactly, so it only comes back unchanged if
    // integers are kept apart from doubles all the way through.
    v.set("neg", -9007199254740993LL);
    v.set("dbl", 0.1);
    v.set("flag", false);
    v.set("nil", nullptr);
    v.set("list", Json::array().push(1).push("two").push(Json::object()));
    std::string text = v.dump();
    auto back = Json::parse(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, v);
    EXPECT_TRUE((*back)["int"].isInteger());
    EXPECT_FALSE((*back)["dbl"].isInteger());
    EXPECT_EQ((*back)["neg"].intValue(), -9007199254740993LL);

    // Copies are independent once changed.
    Json copy = v;
    copy.set("int", 43);
    copy.remove("text");
    EXPECT_EQ(v["int"].asInt(), 42);
    EXPECT_TRUE(v.has("text"));
    // JSON has no way to write infinity, so it is written as null and the output stays valid.
    EXPECT_EQ(Json(std::numeric_limits<double>::infinity()).dump(), "null");

    // Walking the items of a temporary is safe.
    auto make = [] { return *Json::parse("{\"list\":[1,2,3]}"); };
    int64_t sum = 0;
    // The document made by make() is a temporary that may be gone before the loop body runs, so
    // items() has to keep alive what it walks. Both loops add 1 + 2 + 3, which gives 12.
    for (const Json& item : make()["list"].items())
        sum += item.asInt();
    for (const Json& item : Json(make()["list"]).items())
        sum += item.asInt();
    EXPECT_EQ(sum, 12);
    // The value is above INT64_MAX, so it is held as a double; the nearest one is 2^64, which is
    // why the last digit changes from 5 to 6.
    EXPECT_EQ(Json(18446744073709551615ull).dump(), "18446744073709551616");
}
