// Who may reach the screen, what a browser may send, and how the picture
// lies over the window when the phone is turned.
#include <gtest/gtest.h>

#include "screen/ScreenAccess.h"
#include "screen/ScreenEvents.h"
#include "screen/ScreenGeometry.h"

namespace {

using ui::Point;
using ui::ScreenEvent;

TEST(ScreenAccess, EndpointsAreNumericAddressesWithAPort)
{
    // host and port are compared only in rows with ok set; the other rows must leave a message in
    // error instead.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:8170", true, "127.0.0.1", 8170},
        {" 127.0.0.2:0 ", true, "127.0.0.2", 0},
        {"localhost:80", true, "127.0.0.1", 80},
        {"LocalHost:81", true, "127.0.0.1", 81},
        {"[::1]:8170", true, "::1", 8170},
        {"0.0.0.0:8170", true, "0.0.0.0", 8170},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"example.com:80", false, "", 0},
        {"::1:8170", false, "", 0},
        {"[::1:8170", false, "", 0},
        {"[localhost]:80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ui::ScreenEndpoint e;
        std::string error;
        EXPECT_EQ(ui::parseScreenEndpoint(c.text, &e, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(e.host, c.host);
            EXPECT_EQ(e.port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// "none" is a valid setting, not an error: it admits loopback peers only. Entries add to that, so
// a filter that names other machines still admits this one.
TEST(ScreenAccess, LoopbackOnlyUnlessASettingNamesOthers)
{
    const char* loopback[] = {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"};
    const char* remote[] = {"10.0.0.1", "192.168.1.7", "0.0.0.0", "::", "::ffff:10.0.0.1", "fe80::1", "", "x"};
    ui::ScreenClientFilter none;
    std::string error;
    ASSERT_TRUE(none.parse("none", &error));
    EXPECT_FALSE(none.servesRemote());
    for (const char* a : loopback) {
        EXPECT_TRUE(ui::isLoopbackAddress(a)) << a;
        EXPECT_TRUE(none.allows(a)) << a;
    }
    for (const char* a : remote) {
        EXPECT_FALSE(ui::isLoopbackAddress(a)) << a;
        EXPECT_FALSE(none.allows(a)) << a;
    }

    ui::ScreenClientFilter some;
    ASSERT_TRUE(some.parse(" 10.1.2.3 , 192.168.0.0/16,172.16.5.4/32", &error)) << error;
    EXPECT_TRUE(some.servesRemote());
    struct Case {
        const char* peer;
        bool allowed;
    } cases[] = {{"10.1.2.3", true},       {"10.1.2.4", false},       {"192.168.200.1", true},
                 {"192.169.0.1", false},   {"172.16.5.4", true},      {"172.16.5.5", false},
                 {"::ffff:10.1.2.3", true}, {"127.0.0.1", true},      {"fe80::1", false}};
    for (const Case& c : cases)
        EXPECT_EQ(some.allows(c.peer), c.allowed) << c.peer;

    // A prefix length of 0 compares no bits, so an IPv4 peer always matches. It is an edge case
    // for mask code, as C++ leaves shifting a 32-bit value by 32 undefined.
    ui::ScreenClientFilter all;
    ASSERT_TRUE(all.parse("0.0.0.0/0", &error));
    EXPECT_TRUE(all.allows("203.0.113.5"));

    for (const char* bad : {"10.0.0.1/33", "10.0.0/8", "10.0.0.1/", "host.lan", "10.0.0.1,,10.0.0.2", "::1"}) {
        ui::ScreenClientFilter f;
        EXPECT_FALSE(f.parse(bad, &error)) << bad;
        EXPECT_FALSE(f.servesRemote()) << bad;
    }
}

// The Host header must carry the server's port and either a numeric address or "localhost"; the
// Origin is then compared with that Host.
TEST(ScreenAccess, HostAndOriginMustBeThePagesOwn)
{
    struct Host {
        const char* header;
        int port;
        bool ok;
    } hosts[] = {
        {"127.0.0.1:8170", 8170, true},  {"localhost:8170", 8170, true}, {"[::1]:8170", 8170, true},
        {"10.0.0.5:8170", 8170, true},   {"127.0.0.1", 80, true},        {"127.0.0.1", 8170, false},
        {"127.0.0.1:8171", 8170, false}, {"evil.example:8170", 8170, false},
        {"localhost.evil.example:8170", 8170, false}, {"", 8170, false}, {"[::1:8170", 8170, false},
    };
    for (const Host& h : hosts)
        EXPECT_EQ(ui::screenHostAccepted(h.header, h.port), h.ok) << h.header << " port " << h.port;

    // Scheme, host and port all have to agree, with letter case ignored in the name. Browsers send
    // the word "null" for a page with an opaque origin, such as a sandboxed frame, and it is
    // refused too.
    struct Origin {
        const char* origin;
        const char* host;
        bool ok;
    } origins[] = {
        {"", "127.0.0.1:8170", true},
        {"http://127.0.0.1:8170", "127.0.0.1:8170", true},
        {"http://LOCALHOST:8170", "localhost:8170", true},
        {"http://127.0.0.1:8171", "127.0.0.1:8170", false},
        {"https://127.0.0.1:8170", "127.0.0.1:8170", false},
        {"http://evil.example", "127.0.0.1:8170", false},
        {"null", "127.0.0.1:8170", false},
    };
    for (const Origin& o : origins)
        EXPECT_EQ(ui::screenOriginAccepted(o.origin, o.host), o.ok) << o.origin << " for " << o.host;
}

// Each entry gives one event, in the order sent. Coordinates may be fractional or lie outside the
// picture, as y = -3 does when a finger slides off its edge; the parser passes them on unclipped.
TEST(ScreenEvents, ABatchOfTouchesKeysAndButtons)
{
    std::vector<ScreenEvent> ev;
    std::string error;
    ASSERT_TRUE(ui::parseScreenEvents(
        R"({"events":[
            {"type":"touch","phase":"down","x":10,"y":20.5},
            {"type":"touch","phase":"move","x":11,"y":-3},
            {"type":"touch","phase":"up","x":12,"y":30},
            {"type":"touch","phase":"cancel","x":0,"y":0},
            {"type":"wheel","x":1,"y":2,"dx":0,"dy":-120},
            {"type":"text","text":"Qiro 直播 😀"},
            {"type":"key","key":"Backspace"}, {"type":"key","key":"Enter"},
            {"type":"rotate","to":"landscape-left"}, {"type":"rotate","to":"landscape-right"},
            {"type":"rotate","to":"portrait"},
            {"type":"app","to":"background"}, {"type":"app","to":"foreground"},
            {"type":"screen","to":"plug"}, {"type":"screen","to":"unplug"}]})",
        &ev, &error))
        << error;
    using K = ScreenEvent::Kind;
    std::vector<K> kinds;
    for (const auto& e : ev)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::TouchDown, K::TouchMove, K::TouchUp, K::TouchCancel, K::Wheel, K::Text,
                                     K::Backspace, K::Return, K::Rotate, K::Rotate, K::Rotate, K::Background,
                                     K::Foreground, K::PlugScreen, K::UnplugScreen}));
    EXPECT_EQ(ev[0].at, Point(10, 20.5));
    EXPECT_EQ(ev[1].at, Point(11, -3));
    EXPECT_EQ(ev[4].delta, Point(0, -120));
    EXPECT_EQ(ev[5].text, "Qiro 直播 😀");
    EXPECT_EQ(ev[8].orientation, fnd::Orientation::LandscapeLeft);
    EXPECT_EQ(ev[9].orientation, fnd::Orientation::LandscapeRight);
    EXPECT_EQ(ev[10].orientation, fnd::Orientation::Portrait);
    // ev still holds the 15 events of the batch above, so this also shows that parsing replaces
    // the old contents and that an empty batch is valid.
    ASSERT_TRUE(ui::parseScreenEvents(R"({"events":[]})", &ev, &error));
    EXPECT_TRUE(ev.empty());
}

// A batch is applied whole or not at all: a body with one bad entry yields no events, even when
// valid ones come before it, and the error says something.
TEST(ScreenEvents, AnythingElseRefusesTheWholeBatch)
{
    // The loop runs to kScreenMaxEvents inclusive, which makes one entry too many. Each entry is
    // valid alone, so only the count can cause the refusal.
    std::string many = R"({"events":[)";
    for (size_t i = 0; i <= ui::kScreenMaxEvents; i++)
        many += std::string(i ? "," : "") + R"({"type":"key","key":"Enter"})";
    many += "]}";
    // One byte over the limit; in ASCII, bytes and characters count the same.
    const std::string longText(ui::kScreenMaxTextBytes + 1, 'a');
    const char* bodies[] = {
        "",
        "[]",
        "not json",
        R"({"events":{}})",
        R"({"event":[]})",
        R"({"events":[{"type":"key","key":"Enter"},{"type":"open","url":"http://x"}]})",
        R"({"events":[{"type":"touch","phase":"hover","x":1,"y":1}]})",
        R"({"events":[{"type":"touch","phase":"down","x":"1","y":1}]})",
        R"({"events":[{"type":"touch","phase":"down","x":1}]})",
        R"({"events":[{"type":"touch","phase":"down","x":1e300,"y":1}]})",
        R"({"events":[{"type":"wheel","x":1,"y":1,"dx":0}]})",
        R"({"events":[{"type":"text","text":""}]})",
        R"({"events":[{"type":"text","text":"a\nb"}]})",
        R"({"events":[{"type":"text","text":"\u0007"}]})",
        R"({"events":[{"type":"text","text":5}]})",
        R"({"events":[{"type":"key","key":"F5"}]})",
        R"({"events":[{"type":"rotate","to":"upside"}]})",
        R"({"events":[{"type":"app","to":"quit"}]})",
        R"({"events":[{"type":"screen","to":"three"}]})",
        R"({"events":[7]})",
    };
    std::vector<std::string> all(std::begin(bodies), std::end(bodies));
    all.push_back(many);
    all.push_back(R"({"events":[{"type":"text","text":")" + longText + R"("}]})");
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the text is invalid
    // UTF-8. The bytes stand in an ordinary literal because a raw one would not process \x.
    all.push_back(std::string(R"({"events":[{"type":"text","text":")") + "\xC3\x28" + R"("}]})");
    for (const std::string& body : all) {
        std::vector<ScreenEvent> ev;
        std::string error;
        EXPECT_FALSE(ui::parseScreenEvents(body, &ev, &error)) << body.substr(0, 120);
        EXPECT_TRUE(ev.empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(ScreenGeometry, TheTurnedPictureMapsBackToTheWindow)
{
    // turns counts clockwise quarter turns of the window's content. One turn takes (x, y) to (568
    // - y, x), so the top-left corner shows at the top right, (568, 0). An odd count swaps the
    // picture's width and height. FaceUp gives no turn, the same as Portrait.
    struct Case {
        fnd::Orientation device;
        int turns;
        ui::Size picture;
        Point windowTopLeftAt; // where the window's top-left corner shows
    } cases[] = {
        {fnd::Orientation::Portrait, 0, {320, 568}, {0, 0}},
        {fnd::Orientation::LandscapeLeft, 3, {568, 320}, {0, 320}},
        {fnd::Orientation::LandscapeRight, 1, {568, 320}, {568, 0}},
        {fnd::Orientation::PortraitUpsideDown, 2, {320, 568}, {320, 568}},
        {fnd::Orientation::FaceUp, 0, {320, 568}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        ui::ScreenGeometry g(ui::Size(320, 568), ui::pictureTurns(c.device));
        EXPECT_EQ(g.turns(), c.turns);
        EXPECT_EQ(g.pictureSize(), c.picture);
        EXPECT_EQ(g.toPicture(Point(0, 0)), c.windowTopLeftAt);
        for (Point p : {Point(0, 0), Point(10, 500), Point(319, 1), Point(160.5, 284.25)}) {
            EXPECT_EQ(g.toWindow(g.toPicture(p)), p);
            // A movement turns as its end points do.
            Point a = g.toPicture(p), d(3, -7);
            // With three turns and p = (10, 500), a is (500, 310) and the moved point (503, 303)
            // maps back to (17, 503). The movement in the window is thus (7, 3): the size offsets
            // cancel, so deltaToWindow must turn without shifting.
            Point b = g.toWindow(Point(a.x + d.x, a.y + d.y));
            EXPECT_EQ(g.deltaToWindow(d), Point(b.x - p.x, b.y - p.y));
        }
    }
    // Turned left (home button on the right), the window's top edge is the
    // picture's left edge: "up" on the phone points left on the screen.
    ui::ScreenGeometry left(ui::Size(320, 568), 3);
    // Three turns take (x, y) to (y, 320 - x), so the window's top-right corner (320, 0) lands on
    // the picture's origin.
    EXPECT_EQ(left.toPicture(Point(320, 0)), Point(0, 0));
    EXPECT_EQ(left.toWindow(Point(568, 320)), Point(0, 568));
}

} // namespace
