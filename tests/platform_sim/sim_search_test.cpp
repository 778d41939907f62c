// The simulator's search answers: the documents of each search route, a
// keyword's own canned reply matched by its decoded value, and reply
// sequences (the i-th matching request gets reply i, the last repeats).
#include <gtest/gtest.h>

#include <string>

#include "SimJsonChild.h"

namespace sim_search_test {

using fnd::Json;

// A body that is not JSON gives a default Json, so no empty optional is read.
Json Body(const qirotest::CSimJsonChild& sim, const std::string& target)
{
    return Json::parse(sim.Request("GET", target).body).value_or(Json());
}

} // namespace sim_search_test

TEST(SimSearch, EachRouteAnswersItsDocumentAndANamedKeywordFindsNothing)
{
    using namespace sim_search_test;
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    EXPECT_EQ(Body(sim, "/json/search/channelhot.json").size(), 5u);
    EXPECT_EQ(Body(sim, "/json/search/hotwords.json").size(), 4u);
    // The keyword is the UTF-8 form of 台, percent-encoded.
    Json channels = Body(sim, "/json/search/sotv.json?qtext=%E5%8F%B0");
    EXPECT_EQ(channels["flag"].asText(), "ok");
    ASSERT_EQ(channels["tv_channel"].size(), 3u);
    EXPECT_EQ(channels["tv_channel"][0]["liveUrl"].asText(), sim.Url("/media/live/cctv3/index.m3u8"));
    EXPECT_EQ(Body(sim, "/json/search/sotv.json?qtext=nothing")["flag"].asText(), "no_result");
    Json page1 = Body(sim, "/json/search/so.json?qtext=x&page=1&pagesize=20&type=1&highlight=0");
    EXPECT_EQ(page1["list"].size(), 20u);
    EXPECT_EQ(page1["playlist"].size(), 3u);
    // The total counts all pages: with 20 to a page, 21 results leave 20 on the first and 1 on the
    // second.
    EXPECT_EQ(page1["total"].asInt(), 21);
    EXPECT_EQ(Body(sim, "/json/search/so.json?qtext=x&page=2&pagesize=20&type=1&highlight=0")["list"].size(), 1u);
    Json tj = Body(sim, "/json/search/sotj.json")["data"];
    EXPECT_EQ(tj["channelList"].size(), 2u);
    EXPECT_EQ(tj["videosetList"].size(), 2u);
    EXPECT_EQ(tj["videoList"].size(), 2u);

    // A reply for one keyword, matched by its decoded value.
    ASSERT_TRUE(sim.Control("route", Json::object()
                                         .set("path", "/json/search/sotv.json")
                                         .set("query", Json::object().set("qtext", "新闻 & 体育+1"))
                                         .set("body", "{\"flag\":\"word_stop\"}")));
    // The request spells the same keyword with %20, %26 and %2B. A raw & would end the parameter
    // and a raw plus could be read as a space, so the route matches only if the value is decoded
    // before it is compared.
    EXPECT_EQ(Body(sim, "/json/search/sotv.json?qtext=%E6%96%B0%E9%97%BB%20%26%20%E4%BD%93%E8%82%B2%2B1")["flag"]
                  .asText(),
              "word_stop");
    // The first word of the keyword alone must not match, so the route compares the whole value
    // and not its beginning. The ordinary answer comes back instead.
    EXPECT_EQ(Body(sim, "/json/search/sotv.json?qtext=%E6%96%B0%E9%97%BB")["flag"].asText(), "ok");
}

TEST(SimSearch, AReplySequenceAnswersInTurnAndRepeatsItsLast)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string path = "/json/search/hotwords.json";
    // The first and third replies name no status and are expected to come with 200, while the
    // second sets its own.
    fnd::Json replies = fnd::Json::array()
                            .push(fnd::Json::object().set("body", "[]"))
                            .push(fnd::Json::object().set("status", 500).set("body", "oops"))
                            .push(fnd::Json::object().set("body", "[{\"title\":\"末\"}]"));
    ASSERT_TRUE(sim.Control("route", fnd::Json::object().set("path", path).set("replies", replies)));
    // Four requests for three replies: the fourth must get the third reply again, neither starting
    // over nor falling back to the ordinary document.
    struct {
        int status;
        const char* body;
    } expected[] = {{200, "[]"}, {500, "oops"}, {200, "[{\"title\":\"末\"}]"}, {200, "[{\"title\":\"末\"}]"}};
    for (const auto& e : expected) {
        auto r = sim.Request("GET", path);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.body, e.body);
    }
    // Refused with 400 are an empty list, an element that is no object, an object in place of the
    // list, and the status 42, which is no HTTP status. The request is put together as text so
    // that each of these can be inserted as it stands.
    for (const char* bad : {"[]", "[1]", "{}", "[{\"status\":42}]"})
        EXPECT_EQ(sim.Request("POST", "/_sim/route",
                              "{\"path\":\"" + path + "\",\"replies\":" + std::string(bad) + "}")
                      .status,
                  400)
            << bad;
}
