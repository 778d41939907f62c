// The simulator's HLS media: the on-demand master and its variants, the
// live channel's sliding window, its replay and time-shift playlists and
// their limits, a channel that plays on across its loop without a break
// (checked with ffmpeg and ffprobe), the garble fault, and the streams of
// every channel the live tab lists.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QiroShell.h"
#include "SimJsonChild.h"
#include "TestWait.h"

using qirotest::CSimJsonChild;
using qirotest::Shell;

namespace {

// The media is made once for the whole suite, while gtest builds a new fixture object for each
// test. Every test therefore talks to its own m_sim, and a fault or request log from one does not
// carry over into the next.
class SimMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Starts at -1 so that a status that was never filled in cannot pass for success. The
        // command folds its error output into the text, which the failure message then shows.
        int st = -1;
        std::string out = Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
        ASSERT_EQ(st, 0) << out;
        EXPECT_NE(out.find("qiro-sim media: ready "), std::string::npos) << out;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use m_sim without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(m_sim.Ok()); }

    CSimJsonChild::stReply Get(const std::string& path) const { return m_sim.Request("GET", path); }

    CSimJsonChild m_sim{QIRO_SIM_BIN, "127.20.0.3"};
};

// getline drops the newline, and a newline at the very end adds no empty last line. Blank lines in
// between are kept, and an empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l))
        out.push_back(l);
    return out;
}

// The segment names of a media playlist, and its tags by name.
struct stPlaylist {
    // In the playlist's order, so front is the oldest segment and back the newest.
    std::vector<std::string> segments;
    // The key keeps the leading # and leaves out the colon. A tag that occurs more than once, as
    // #EXTINF does for each segment, keeps only its last value.
    std::map<std::string, std::string> tags;
    bool ended = false;
};

// Splits a tag at its first colon: "#EXT-X-MEDIA-SEQUENCE:42" is stored as "#EXT-X-MEDIA-SEQUENCE"
// with the value "42", and later colons stay in the value. Tags without a colon, such as #EXTM3U,
// are dropped. Any other non-empty line counts as a segment, so the text is not checked to be a
// playlist at all.
stPlaylist Parse(const std::string& text)
{
    stPlaylist p;
    for (const std::string& l : Lines(text)) {
        if (l == "#EXT-X-ENDLIST")
            p.ended = true;
        else if (l.rfind("#", 0) == 0 && l.find(':') != std::string::npos)
            p.tags[l.substr(0, l.find(':'))] = l.substr(l.find(':') + 1);
        else if (!l.empty() && l[0] != '#')
            p.segments.push_back(l);
    }
    return p;
}

// Checks the framing only: whole packets of 188 bytes, each starting with the sync byte 0x47.
// Garbled contents still pass, which the garble test relies on. An empty body is refused, as it
// would otherwise pass with no packet looked at.
bool IsTransportStream(const std::string& b)
{
    if (b.empty() || b.size() % 188 != 0)
        return false;
    for (size_t i = 0; i < b.size(); i += 188)
        if ((unsigned char)b[i] != 0x47)
            return false;
    return true;
}

// The application's classes of variants by BANDWIDTH.
std::string ClassOf(long b)
{
    // Each limit belongs to the class above it: 308223 is low and 308224 is normal. From 1639424
    // up everything is super_super.
    return b < 308224 ? "low" : b < 615424 ? "normal" : b < 922624 ? "high" : b < 1639424 ? "super" : "super_super";
}

} // namespace

TEST_F(SimMedia, TheMasterOffersOneVariantInEachBandwidthClass)
{
    auto master = Get("/media/vod/demo/index.m3u8");
    ASSERT_EQ(master.status, 200);
    std::vector<std::string> lines = Lines(master.body);
    ASSERT_EQ(lines[0], "#EXTM3U");
    std::map<std::string, std::string> byClass; // class -> variant address
    std::map<std::string, std::string> sizeOf;
    // The bound i + 1 keeps the variant's address, which stands on the line after its tag, inside
    // the vector.
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        if (lines[i].rfind("#EXT-X-STREAM-INF:", 0) != 0)
            continue;
        // The 10 is the length of "BANDWIDTH=". atol stops at the first character that is no
        // digit, so the attributes behind it do no harm.
        long bw = atol(lines[i].c_str() + lines[i].find("BANDWIDTH=") + 10);
        std::string res = lines[i].substr(lines[i].find("RESOLUTION=") + 11);
        // Cuts at the next comma, so "640x360,..." becomes "640x360". When RESOLUTION is the last
        // attribute, find gives npos and the whole rest is kept.
        res = res.substr(0, res.find(','));
        // A second variant of the same class would replace the first, so the size of 5 checked
        // below shows that every class is filled.
        byClass[ClassOf(bw)] = lines[i + 1];
        sizeOf[lines[i + 1]] = res;
    }
    ASSERT_EQ(byClass.size(), 5u) << master.body;
    int relative = 0, rooted = 0, full = 0;
    for (const auto& [cls, uri] : byClass) {
        SCOPED_TRACE(cls);
        std::string path;
        // The master uses three forms of address, and each is turned into a path on this server: a
        // full one loses the base, a rooted one is used as it is, and a relative one is joined to
        // the master's folder.
        if (uri.rfind("http://", 0) == 0) {
            full++;
            EXPECT_EQ(uri.rfind(m_sim.Base(), 0), 0u) << "a full address leads back here";
            path = uri.substr(m_sim.Base().size());
        } else if (uri[0] == '/') {
            rooted++;
            path = uri;
        } else {
            relative++;
            path = "/media/vod/demo/" + uri;
        }
        auto media = Get(path);
        ASSERT_EQ(media.status, 200);
        stPlaylist pl = Parse(media.body);
        EXPECT_TRUE(pl.ended);
        EXPECT_EQ(pl.tags["#EXT-X-PLAYLIST-TYPE"], "VOD");
        ASSERT_EQ(pl.segments.size(), 6u);
        // Keeps the trailing slash, since segment names are relative to the folder of their own
        // playlist.
        std::string dir = path.substr(0, path.rfind('/') + 1);
        EXPECT_TRUE(IsTransportStream(Get(dir + pl.segments[0]).body));
        // What the master says is what the variant holds.
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height -of "
                        "csv=p=0:s=x '" + m_sim.Url(path) + "' | grep -v '^$' | sort -u"),
                  "h264x" + sizeOf[uri] + "\n");
    }
    EXPECT_GE(relative, 1);
    EXPECT_EQ(rooted, 1);
    EXPECT_EQ(full, 1);
}

TEST_F(SimMedia, TheLiveWindowSlidesWithTheClock)
{
    auto first = Parse(Get("/media/live/cctv1/index.m3u8").body);
    ASSERT_EQ(first.segments.size(), 6u);
    EXPECT_FALSE(first.ended);
    EXPECT_EQ(first.tags.count("#EXT-X-PLAYLIST-TYPE"), 0u) << "a sliding window has no type";
    // The media sequence is the number of the first segment listed. Segments are named by number,
    // so with six listed the newest is this plus 5.
    long seq = atol(first.tags["#EXT-X-MEDIA-SEQUENCE"].c_str());
    EXPECT_EQ(first.segments[0], std::to_string(seq) + ".ts");
    // Segment n covers [2n, 2n + 2) s since 1970: the newest has ended.
    long newest = seq + 5;
    // (newest + 1) * 2 is the second at which the newest segment ends. Segment 499 covers 998 to
    // 1000 and may be listed from 1000 on; the extra 1 allows for a second's difference in reading
    // the clock.
    EXPECT_LE((newest + 1) * 2, (long)time(nullptr) + 1);

    // Written by the lambda on each try and read after the wait, so it holds the number from the
    // last playlist fetched.
    long later = seq;
    EXPECT_TRUE(qtest::WaitUntil(
        [&] {
            later = atol(Parse(Get("/media/live/cctv1/index.m3u8").body).tags["#EXT-X-MEDIA-SEQUENCE"].c_str());
            return later > seq;
        },
        10000));
    // The window has to move on step by step with the clock. A jump of more than three segments,
    // six seconds, would mean that it does not follow it.
    EXPECT_LE(later - seq, 3);

    auto seg = Get("/media/live/cctv1/" + std::to_string(newest) + ".ts");
    EXPECT_EQ(seg.status, 200);
    EXPECT_TRUE(IsTransportStream(seg.body));
    // Ten segments are 20 seconds ahead of the first playlist, more than the three by which the
    // window may have moved during the wait.
    EXPECT_EQ(Get("/media/live/cctv1/" + std::to_string(newest + 10) + ".ts").status, 404) << "not made yet";
    // A day holds 24 * 1800 = 43200 segments of two seconds, so this one is eight days old, a full
    // day past the limit.
    EXPECT_EQ(Get("/media/live/cctv1/" + std::to_string(newest - 8 * 24 * 1800) + ".ts").status, 404)
        << "older than seven days";
    for (const char* bad : {"/media/live/cctv1/12x.ts", "/media/live/cctv1/other.m3u8", "/media/live/a%20b/index.m3u8",
                            "/media/live/cctv1/", "/media/vod/demo/nothing.ts"})
        EXPECT_EQ(Get(bad).status, 404) << bad;
}

TEST_F(SimMedia, ReplayAndTimeShiftPlaylistsCoverTheirWindowsAndRefuseOthers)
{
    // Integer division rounds down to an even second, 1001 to 1000 for instance, so a window
    // between two such times holds a whole number of segments.
    long now = (long)time(nullptr) / 2 * 2; // on a segment bound
    auto q = [](long a) { return std::to_string(a); };
    struct Case {
        std::string path;
        size_t segments; // 0: refused
        bool ended;
        // An empty type marks a request that must get 404. With a type given, a segments value of
        // 0 means a playlist that is still growing, for which only a lower bound is checked.
        std::string type;
    } cases[] = {
        {"replay.m3u8?start=" + q(now - 120) + "&end=" + q(now - 60), 30, true, "VOD"},
        {"replay.m3u8?start=" + q(now - 21) + "&end=" + q(now + 600), 0, false, "EVENT"}, // still on air
        {"timeshift.m3u8?begintimeabs=" + q(now - 3600) + "000", 900, true, "VOD"},
        {"timeshift.m3u8?begintimeabs=" + q(now - 20) + "000", 0, false, "EVENT"},
        {"replay.m3u8?start=" + q(now - 60), 0, false, ""},
        {"replay.m3u8?start=" + q(now - 60) + "&end=" + q(now - 60), 0, false, ""},
        {"replay.m3u8?start=" + q(now - 8 * 3600) + "&end=" + q(now - 60), 0, false, ""},
        {"replay.m3u8?start=" + q(now + 60) + "&end=" + q(now + 120), 0, false, ""},
        {"replay.m3u8?start=-5&end=" + q(now), 0, false, ""},
        {"timeshift.m3u8?begintimeabs=" + q(now - 8 * 24 * 3600) + "000", 0, false, ""},
        {"timeshift.m3u8?begintimeabs=abc", 0, false, ""},
        {"timeshift.m3u8", 0, false, ""},
    };
    // From 120 to 60 seconds ago are 60 seconds, or 30 segments. The time shift takes
    // milliseconds, hence the appended "000", and from an hour ago it gives 900 segments, which is
    // half an hour. The refused rows cover a missing end, an empty window, one of nearly eight
    // hours, a start in the future, a negative one, one eight days back, and a start that is no
    // number or absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = Get("/media/live/cctv1/" + c.path);
        if (c.type.empty()) {
            EXPECT_EQ(r.status, 404);
            continue;
        }
        ASSERT_EQ(r.status, 200);
        stPlaylist pl = Parse(r.body);
        EXPECT_EQ(pl.ended, c.ended);
        EXPECT_EQ(pl.tags["#EXT-X-PLAYLIST-TYPE"], c.type);
        // A player usually joins a playlist that has not ended near its newest segment. This tag
        // makes it begin at the programme's start instead.
        EXPECT_EQ(pl.tags["#EXT-X-START"], "TIME-OFFSET=0");
        // The growing lists start 20 or 21 seconds ago, which is about ten segments. Asking for
        // nine leaves room for one that is not listed yet.
        if (c.segments)
            EXPECT_EQ(pl.segments.size(), c.segments);
        else
            EXPECT_GE(pl.segments.size(), 9u); // up to the newest segment
    }
}

TEST_F(SimMedia, TheChannelPlaysOnAcrossItsLoopWithoutABreak)
{
    // 80 s hold two and a half turns of the 32-s loop (on segment bounds).
    long now = (long)time(nullptr) / 2 * 2;
    // The window closed two minutes ago, so all its segments exist and the playlist is ended. Its
    // 80 seconds always contain at least two joins of the loop, wherever they start.
    std::string url = m_sim.Url("/media/live/cctv1/replay.m3u8?start=" + std::to_string(now - 200) +
                                "&end=" + std::to_string(now - 120));
    // Decodes everything and throws the pictures away. Only errors are logged, so an empty output
    // means that none occurred.
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + url + "' -f null - 2>&1"), "");
    // The process id in the name keeps test runs at the same time from writing to one another's
    // file.
    std::string file = std::string(QIRO_BINARY_DIR) + "/sim_media_loop_" + std::to_string(getpid()) + ".ts";
    // Copies the packets without encoding them again, so the timestamps checked below come from
    // the simulator's segments and not from an encoder.
    Shell("ffmpeg -nostdin -v error -y -i '" + url + "' -c copy '" + file + "'");
    EXPECT_NEAR(atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str()), 80,
                0.5);
    // Every packet follows the one before by exactly its own duration.
    for (const char* stream : {"v", "a"}) {
        SCOPED_TRACE(stream);
        // awk compares each packet's dts with the previous dts plus the previous duration: after a
        // packet at 3600 lasting 3600 the next must be at 7200. It prints the number of breaks and
        // of lines, and n+0 makes "no breaks" print as 0, which sscanf needs to find two numbers.
        std::string gaps =
            Shell(std::string("ffprobe -v error -select_streams ") + stream +
                  " -show_entries packet=dts,duration -of csv=p=0 '" + file +
                  "' | grep -v '^$' | awk -F, 'NR>1 && $1 != prev + d {n++} {prev=$1; d=$2} END {print n+0, NR}'");
        long breaks = 0, packets = 0;
        ASSERT_EQ(sscanf(gaps.c_str(), "%ld %ld", &breaks, &packets), 2) << gaps;
        EXPECT_EQ(breaks, 0);
        // Without a lower bound, a file with hardly any packets would also show no breaks and
        // pass.
        EXPECT_GT(packets, 1000);
    }
    unlink(file.c_str());
}

TEST_F(SimMedia, TheGarbleFaultLeavesOnlyThePacketFraming)
{
    const std::string path = "/media/vod/demo/v400/seg001.ts";
    // Fetched before the fault is set, as the reference for both the garbled reply and the one
    // after it.
    std::string good = Get(path).body;
    ASSERT_TRUE(IsTransportStream(good));
    ASSERT_TRUE(m_sim.Fault(path, "garble", 500, 0, 1));
    auto bad = Get(path);
    EXPECT_EQ(bad.status, 200);
    // Status, length and sync bytes are those of a good reply, so a client can notice the damage
    // only when it reads what is inside the packets.
    EXPECT_EQ(bad.body.size(), good.size());
    EXPECT_TRUE(IsTransportStream(bad.body)) << "the sync bytes stay";
    EXPECT_NE(bad.body, good);
    std::string file = std::string(QIRO_BINARY_DIR) + "/sim_media_garbled_" + std::to_string(getpid()) + ".ts";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bad.body.data(), 1, bad.body.size(), f);
    fclose(f);
    // The error output is merged in so that a failure shows it. Neither codec may be recognised,
    // which shows that the stream's tables or data are unreadable.
    std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "' 2>&1");
    EXPECT_EQ(probe.find("h264"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("aac"), std::string::npos) << probe;
    unlink(file.c_str());
    EXPECT_EQ(Get(path).body, good) << "the fault was for one request";
    // The good reply, the garbled one and the good one after it: a garbled reply is logged like
    // any other.
    EXPECT_EQ(m_sim.LogFor(path).size(), 3u);
}

TEST_F(SimMedia, TheContentDeliveryWindowHoldsThreeSegmentsAndTheNetworkKeepsTen)
{
    for (const char* name : {"adjust.m3u8", "high.m3u8"}) {
        auto pl = Parse(Get(std::string("/hls/live/cctv-qiro/") + name).body);
        ASSERT_EQ(pl.segments.size(), 3u) << name;
        EXPECT_FALSE(pl.ended);
        long seq = atol(pl.tags["#EXT-X-MEDIA-SEQUENCE"].c_str());
        EXPECT_EQ(pl.segments[0], "seg/" + std::to_string(seq) + ".ts");
        // The window follows the clock as the channel's own does.
        EXPECT_LE((seq + 3) * 2, (long)time(nullptr) + 1);
        // Three segments are listed, so the newest is seq + 2 and ends at (seq + 3) * 2, the bound
        // used above.
        long newest = seq + 2;
        auto seg = Get("/hls/live/cctv-qiro/seg/" + std::to_string(newest) + ".ts");
        EXPECT_TRUE(IsTransportStream(seg.body));
        // The same segment number must give the same bytes under both addresses.
        EXPECT_EQ(seg.body, Get("/media/live/cctv-qiro/" + std::to_string(newest) + ".ts").body)
            << "the same channel loop";
    }
    long seq = atol(Parse(Get("/hls/live/x/high.m3u8").body).tags["#EXT-X-MEDIA-SEQUENCE"].c_str());
    long newest = seq + 2;
    // Ten kept (one may have slid out meanwhile); older and future ones not.
    EXPECT_EQ(Get("/hls/live/x/seg/" + std::to_string(newest - 8) + ".ts").status, 200);
    EXPECT_EQ(Get("/hls/live/x/seg/" + std::to_string(newest - 12) + ".ts").status, 404);
    EXPECT_EQ(Get("/hls/live/x/seg/" + std::to_string(newest + 10) + ".ts").status, 404);
    // The elements are wrapped in std::string because a braced list in a range-for must have a
    // single element type.
    for (const std::string& bad : {std::string("/hls/live/x/other.m3u8"), std::string("/hls/live/x/seg/1x.ts"),
                                   "/hls/live/x/" + std::to_string(newest) + ".ts",
                                   std::string("/hls/live/a%20b/high.m3u8"), std::string("/hls/x")})
        EXPECT_EQ(Get(bad).status, 404) << bad;
}

TEST_F(SimMedia, EveryChannelOfTheLiveTabsListsHasItsStreamsAndThemPlayable)
{
    // The live tab's lists: the default one and one for each group.
    auto index = fnd::Json::parse(Get("/json/zhibo/index.json").body);
    ASSERT_TRUE(index);
    std::vector<std::string> lists = {(*index)["data"]["default"]["listUrl"].asText()};
    for (const fnd::Json& group : (*index)["data"]["categoryList"].items())
        lists.push_back(group["listUrl"].asText());
    // The default list and three groups. A changed number of groups in the index stops the test
    // here.
    ASSERT_EQ(lists.size(), 4u);
    std::vector<std::string> channels;
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        ASSERT_EQ(list.rfind(m_sim.Base() + "/", 0), 0u);
        auto doc = fnd::Json::parse(Get(list.substr(m_sim.Base().size())).body);
        ASSERT_TRUE(doc);
        // Remembers the count before this list so that an empty list is noticed even when others
        // have filled the vector. A channel in several lists is added, and checked, once for each.
        size_t before = channels.size();
        for (const fnd::Json& item : (*doc)["data"]["items"].items())
            channels.push_back(item["p2pUrl"].asText());
        EXPECT_GT(channels.size(), before) << "a list without channels";
    }
    const std::string engineChannel = "cctv-qiro"; // played through the live engine
    for (const std::string& ch : channels) {
        SCOPED_TRACE(ch);
        ASSERT_FALSE(ch.empty());
        // This channel is left out of the description and playlist checks below.
        if (ch == engineChannel)
            continue;
        // Its own description, not the simulator's fallback one.
        auto vdn = fnd::Json::parse(Get("/json/zhibo/vdn.json?channel=" + ch + "&client=iosapp").body);
        ASSERT_TRUE(vdn);
        const std::string cdn = m_sim.Base() + "/hls/live/" + ch + "/";
        // The description must give full addresses on this simulator, and the playlists behind
        // both names are then fetched by the same channel id.
        EXPECT_EQ((*vdn)["hls_url"]["hls1"].asText(), cdn + "adjust.m3u8");
        EXPECT_EQ((*vdn)["hls_url"]["hls2"].asText(), cdn + "high.m3u8");
        for (const char* name : {"adjust.m3u8", "high.m3u8"}) {
            auto pl = Get("/hls/live/" + ch + "/" + name);
            ASSERT_EQ(pl.status, 200) << name;
            stPlaylist parsed = Parse(pl.body);
            ASSERT_FALSE(parsed.segments.empty()) << name;
            EXPECT_FALSE(parsed.ended) << name;
            // Takes the last segment listed, the newest, which would be the first to fail if a
            // playlist named segments before they can be served.
            EXPECT_TRUE(IsTransportStream(Get("/hls/live/" + ch + "/" + parsed.segments.back()).body)) << name;
        }
    }
}

TEST_F(SimMedia, OnDemandMastersReplayAndSlateServeWholeSegments)
{
    // Every variant of a master, the replay and the slate: ended media
    // playlists whose segments are transport streams.
    struct {
        const char* playlist;
        // How many segments exist, numbered from 0. The loop below goes on to number 3 in every
        // case, so at least one request lies past the end and must get 404; for the slate these
        // are 2 and 3.
        int segments;
    } cases[] = {
        {"/hls/vod/any/v500000/index.m3u8", 3},
        {"/hls/vod/any/v2000000/index.m3u8", 3},
        {"/hls/replay/ch1/index.m3u8?start=1&end=9", 3},
        {"/hls/slate/index.m3u8", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist);
        auto r = m_sim.Request("GET", c.playlist);
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("#EXT-X-ENDLIST"), std::string::npos);
        std::string folder = c.playlist;
        // Cutting at the file name also removes the query of the replay's address, so the segments
        // are asked for by folder alone.
        folder = folder.substr(0, folder.find("index.m3u8"));
        for (int i = 0; i < 4; i++) {
            auto seg = m_sim.Request("GET", folder + "seg" + std::to_string(i) + ".ts");
            if (i < c.segments) {
                ASSERT_EQ(seg.status, 200) << i;
                // More than one packet is required, which also makes the read of the first byte
                // below valid.
                ASSERT_GT(seg.body.size(), 188u);
                EXPECT_EQ(seg.body[0], 0x47) << "a transport stream";
            } else {
                EXPECT_EQ(seg.status, 404) << i;
            }
        }
    }
    // A parent step in the path and a bitrate folder with a stray letter are both refused.
    EXPECT_EQ(m_sim.Request("GET", "/hls/vod/../x/master.m3u8").status, 404);
    EXPECT_EQ(m_sim.Request("GET", "/hls/vod/any/v12x/index.m3u8").status, 404);
    // The name "html" makes the master's address answer with a web page, a reply that is not a
    // playlist.
    EXPECT_EQ(m_sim.Request("GET", "/hls/vod/html/master.m3u8").body.rfind("<html>", 0), 0u);
}
