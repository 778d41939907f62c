// The pre-roll and pause ads against the simulator's ad routes: the real
// second movie player plays the ad clips (pictures counted) and then the
// programme, with the countdown on the virtual clock; the templates'
// placeholders; odd replies; the time-out of a stalled ad; tracking read
// from the request log; the click-through page; the pause picture in full
// screen; and the two display banners with their extras.
#include <algorithm>

#include "ADListModel.h"
#include "LivePlayerTest.h"
#include "WebViewController.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "services/AdBanner.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace {

// Fixture for the ad tests. The ad lists live in one shared ADListModel, so they are emptied
// before and after a test; in between, a test shortens or extends the two live templates from the
// simulator, opens a player, and compares the player's state with the simulator's request log.
class AdsTest : public LivePlayerTest {
protected:
    // Called by loadConfig within the base SetUp, so the entry is in place before the engine
    // starts and before a test opens a player. setEntry replaces the "url" of the entry with this
    // title; a title that is not there leaves the document as it was.
    void editConfig(fnd::Json& doc) override { setEntry(doc, "tp_show", "1"); }

    // The order matters: the base brings up the simulator that m_sim.Url and m_sim.Request need,
    // and the shared lists are emptied before the templates are parsed, so that the count checked
    // at the end comes from this document alone.
    void SetUp() override
    {
        LivePlayerTest::SetUp();
        ScriptedEngine::shared().bufferDefault = 502; // the content stream plays the programme
        // Points the banner requests at the simulator, where they appear in the log under
        // "/ad/banner" with unit and extras in the body.
        ASSERT_EQ(fnd::Settings::set("ad_server", m_sim.Url("/ad/banner")), 0);
        resetAds();
        auto doc = fnd::Json::parse(m_sim.Request("GET", "/json/ad/adtemplate.json").body);
        ASSERT_TRUE(doc.has_value());
        ADListModel::parserADListModel(*doc);
        // The tests build on exactly two live templates: pop_back() leaves the first alone, and
        // thirdTemplate() appends what becomes index 2.
        ASSERT_EQ(ADListModel::sharedInstance().liveCalls.size(), 2u);
    }
    // The base closes a player that is still open. The lists it reads are emptied after that, not
    // under a running ad.
    void TearDown() override
    {
        LivePlayerTest::TearDown();
        resetAds();
    }
    // The pause model is replaced by a fresh object and not by null, since the tests read
    // adPauseModel->playUrl without a check and take an empty playUrl to mean that no reply has
    // come yet.
    static void resetAds()
    {
        ADListModel& ads = ADListModel::sharedInstance();
        ads.liveCalls.clear();
        ads.vodCalls.clear();
        ads.vodAfters.clear();
        ads.livePauses = std::string();
        ads.vodPauses = std::string();
        ads.adPlayerModelArray.clear();
        ads.adPlayerModelTotleTime = 0;
        ads.adPauseModel = std::make_shared<ADPauseModel>();
    }
    // A reference to the shared list itself, so that clear(), pop_back() and push_back() on it
    // change what the next chain asks for. Change it before the player opens or before
    // requestZhiboADData runs.
    static std::vector<std::string>& liveCalls() { return ADListModel::sharedInstance().liveCalls; }

    // True as soon as the ad view is on the screen in an ad phase, even while the clip is still
    // loading; adPlaying below also wants the movie player to be running. The stalled-ad test
    // depends on this difference.
    static bool adShown(const PlayerViewController& p)
    {
        return p.adPlayer && p.adPlayer->view()->superview() && p.isADPlaying;
    }
    static bool adPlaying(const PlayerViewController& p)
    {
        return adShown(p) && p.adPlayer->playbackState() == media::PlaybackState::Playing;
    }
    // Asks for the movie player's own state and both flags of the screen, so a programme that is
    // loaded but waiting behind an ad does not count.
    static bool programmePlays(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing && p.isPlaying &&
               !p.isADPlaying;
    }
    // The label is found by its tag, 100, within the ad view. Without an ad player or a label the
    // result is the empty text, which the recording lambdas of the tests skip.
    static std::string countdown(const PlayerViewController& p)
    {
        auto* label = p.adPlayer ? dynamic_cast<ui::Label*>(p.adPlayer->view()->viewWithTag(100)) : nullptr;
        return label ? label->text() : "";
    }
    // The tracking addresses fetched, as "e=...&i=..." queries.
    std::vector<std::string> tracked() const { return queriesOf("/ad/track"); }
    // Sums up the shared list as "clip:duration". The 8 skips "/hls/ad/" and the 2 takes the
    // clip's name, so ".../hls/ad/a0/index.m3u8" with 15 seconds becomes "a0:15". Clip names must
    // therefore have two characters.
    static std::vector<std::string> items()
    {
        std::vector<std::string> out;
        for (const ADPlayerModelPtr& i : ADListModel::sharedInstance().adPlayerModelArray)
            out.push_back(i->playUrl.substr(i->playUrl.find("/hls/ad/") + 8, 2) + ":" + std::to_string(i->duration));
        return out;
    }
    // A canned pre-roll reply of the third live template.
    bool thirdTemplate(const std::string& body, int status = 200)
    {
        // "{channel}" stays in the address for the player to fill in. A second call would append
        // the template again, so a test that merely wants another reply changes the route with
        // routeFor.
        liveCalls().push_back(m_sim.Url("/ad/live/call3?ch={channel}"));
        return routeFor("/ad/live/call3", fnd::Json(), body, status);
    }
    std::string clip(const std::string& name) const { return m_sim.Url("/hls/ad/" + name + "/index.m3u8"); }
    // The duration goes into the JSON unquoted: "5" arrives as the number 5. There is no "events"
    // key, so an item made here brings no tracking of its own.
    std::string item(const std::string& clipName, const std::string& duration) const
    {
        return R"({"click":")" + m_sim.Url("/ad/landing.html") + R"(","url":")" + clip(clipName) +
               R"(","duration":)" + duration + "}";
    }
};

} // namespace

TEST_F(AdsTest, ALivePreRollPlaysItsClipsWithTheCountdownThenTheProgramme)
{
    // The template has to be in the list before the player opens, because opening starts the
    // chain. Its 5 seconds join the 15 and 10 of the simulator's own two replies, which gives the
    // 30 the countdown starts from.
    ASSERT_TRUE(thirdTemplate(item("a1", "5")));
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return adShown(p); })) << "the chain's items arrived";
    // The templates strictly one after another, with the channel and the
    // time filled in.
    const std::vector<std::string> first = queriesOf("/ad/live/call");
    ASSERT_EQ(first.size(), 1u);
    // The value after "r=" is left unchecked; the test compares the name before it and everything
    // from the first "&" on.
    EXPECT_EQ(first[0].substr(0, 2), "r=");
    EXPECT_EQ(first[0].substr(first[0].find('&')), "&ch=cctv1");
    EXPECT_EQ(queriesOf("/ad/live/call2").size(), 1u);
    EXPECT_EQ(queriesOf("/ad/live/call3"), std::vector<std::string>{"ch=cctv1"});
    EXPECT_EQ(items(), (std::vector<std::string>{"a0:15", "a1:10", "a1:5"})) << "\"15\" read as a number";
    EXPECT_EQ(p.adPlayer->contentURL(), clip("a0"));
    EXPECT_EQ(p.adPlayer->view()->frame(), ui::Rect(0, 0, p.playerView->frame().width(), p.playerView->frame().height()));
    EXPECT_TRUE(p.isADPlaying) << "the programme waits for the chain";

    // The countdown: 30 at first; when the first item ends it jumps to the
    // sum of the rest (15), whatever the clip's real length.
    std::vector<std::string> shown;
    // Keeps the sequence of different texts: "30", "30", "29" is stored as "30", "29". It is
    // called inside the wait predicates because the label changes while the loop runs, and a look
    // after the wait would miss the texts in between.
    auto note = [&] {
        const std::string t = countdown(p);
        if (!t.empty() && (shown.empty() || shown.back() != t))
            shown.push_back(t);
    };
    ASSERT_TRUE(waitFor([&] {
        note();
        return adPlaying(p);
    }));
    picture("ads_preroll.png");
    const auto* label = dynamic_cast<ui::Label*>(p.adPlayer->view()->viewWithTag(100));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->frame(), ui::Rect(p.adPlayer->view()->frame().width() - 35, 18, 30, 15));
    // The ad view's tag is the index of the item on show, so 1 means that the second item has
    // taken over.
    ASSERT_TRUE(waitFor([&] {
        note();
        return p.adPlayer->view()->tag() == 1;
    }));
    ASSERT_TRUE(waitFor([&] {
        note();
        return programmePlays(p);
    }));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "30");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "15"), shown.end()) << testing::PrintToString(shown);
    // The first clip lasts about 3 seconds, so the count gets to roughly 27 before the jump to 15.
    // A 25 would mean that it went on running down the announced 15 seconds after the clip had
    // ended.
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "25"), shown.end()) << "never counts down into the first item's sum";

    // The clips' pictures were decoded: 3 s and twice 2 s at 25 a second.
    EXPECT_GE(p.adPlayer->stats().framesShown, 100);
    // The decoded count is exact, 175 pictures for the three clips, while the shown count above
    // has just a lower bound, as a picture can be decoded and still not reach the screen in time.
    EXPECT_EQ(p.adPlayer->stats().framesDecoded, 75 + 50 + 50);
    EXPECT_EQ(p.adPlayer->view()->superview(), nullptr) << "the ad view left";
    EXPECT_FALSE(p.isADPlaying);
    EXPECT_GT(p.player->stats().framesShown, 0);

    // Tracking at its whole seconds: "time" 0 and 2.7 (second 2) of each item.
    const std::vector<std::string> t = tracked();
    // Counted one at a time instead of comparing the whole list: other tracking in the log does no
    // harm, but a start or mid sent twice fails.
    for (const char* q : {"e=start&i=a0", "e=mid&i=a0"})
        EXPECT_EQ(std::count(t.begin(), t.end(), q), 1) << q << " in " << testing::PrintToString(t);
}

// One player serves all the cases. The third template stays in the list while its route gets a new
// reply, and requestZhiboADData(0) runs the chain again from the first template. The two good
// items before it show that a bad reply costs its own item and nothing else.
TEST_F(AdsTest, OddPreRollRepliesLeaveTheirItemOutAndTheChainGoesOn)
{
    const std::string ok = m_sim.Url("/ad/landing.html");
    struct {
        const char* name;
        std::string body;
        int status;
        std::vector<std::string> items;
        size_t events; // of the third item when it is kept
    } cases[] = {
        {"events empty", R"({"url":")" + clip("a1") + R"(","duration":5,"events":[]})", 200, {"a0:15", "a1:10", "a1:5"}, 0},
        {"events an object", R"({"url":")" + clip("a1") + R"(","duration":5,"events":{"time":0}})", 200,
         {"a0:15", "a1:10", "a1:5"}, 0},
        {"no url", R"({"click":")" + ok + R"(","duration":5})", 200, {"a0:15", "a1:10"}, 0},
        {"an empty url", R"({"url":"","duration":5})", 200, {"a0:15", "a1:10"}, 0},
        {"a file url", R"({"url":"file:///x","duration":5})", 200, {"a0:15", "a1:10"}, 0},
        {"a number as url", R"({"url":7,"duration":5})", 200, {"a0:15", "a1:10"}, 0},
        {"a top-level array", "[1,2]", 200, {"a0:15", "a1:10"}, 0},
        {"HTML", "<html><body>busy</body></html>", 200, {"a0:15", "a1:10"}, 0},
        {"500", "", 500, {"a0:15", "a1:10"}, 0},
    };
    // An object without a url yields no item, so the first chain plays the simulator's two clips.
    // The call is needed mainly to put the third template in the list for the cases below.
    thirdTemplate("{}");
    PlayerViewController& p = openLive(live("cctv-qiro"));
    // Each chain has to be over, with isADPlaying false again, before the next is asked for;
    // otherwise the wait for isADPlaying in the loop would be met by the old chain.
    ASSERT_TRUE(waitFor([&] { return programmePlays(p); }, 120)) << "the first chain ran to its end";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(routeFor("/ad/live/call3", fnd::Json(), c.body, c.status));
        p.requestZhiboADData(0);
        ASSERT_TRUE(waitFor([&] { return p.isADPlaying; }));
        EXPECT_EQ(items(), c.items);
        ASSERT_TRUE(waitFor([&] { return programmePlays(p); }, 120)) << "the programme starts again";
    }

    // The first template failing: only the second plays, counting from its own length.
    ASSERT_TRUE(faultFor("/ad/live/call", fnd::Json(), "status"));
    // Drops the third template. With the first answering 500, faultFor's default status, the one
    // item left is a1 with its 10 seconds.
    liveCalls().pop_back();
    p.requestZhiboADData(0);
    ASSERT_TRUE(waitFor([&] { return adPlaying(p); }));
    EXPECT_EQ(items(), std::vector<std::string>{"a1:10"});
    EXPECT_EQ(countdown(p), "10");
    EXPECT_EQ(p.adPlayer->contentURL(), clip("a1"));
    ASSERT_TRUE(waitFor([&] { return programmePlays(p); }, 120));

    // Every template failing: the programme starts without an ad view.
    ASSERT_TRUE(faultFor("/ad/live/call2", fnd::Json(), "nonjson"));
    // The ad player from the earlier chains still exists, so a null check would say nothing here.
    // An unchanged number of prepare calls shows that it was given no new clip.
    const auto shows = p.adPlayer->stats().prepareCalls;
    p.requestZhiboADData(0);
    // The programme is already playing from the wait before, so that condition alone could hold
    // too early. The stamp starting with "1_" is awaited as well, to see that the chain got as far
    // as index 1, its last template.
    ASSERT_TRUE(waitFor([&] { return p.adZhiboDataTimeStamp.rfind("1_", 0) == 0 && programmePlays(p); }));
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(p.adPlayer->stats().prepareCalls, shows) << "nothing more for the ad player";
}

// The chain is a0 then a1, and one of them is held back in each case. A stalled first item must
// hand over to the second, so tag 1 plays; a stalled second item must hand over to the programme,
// so tag 0 is the one that played.
TEST_F(AdsTest, AStalledAdIsSkippedAfterSixSecondsTheFirstOneToo)
{
    struct {
        const char* name;
        const char* path;     // held back
        std::vector<int> tags; // the items that reached playing
    } cases[] = {
        {"the first clip's playlist", "/hls/ad/a0/index.m3u8", {1}},
        {"the second clip's first segment", "/hls/ad/a1/seg000.ts", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's fault, which would otherwise stall the other clip as well. The
        // date is sent again afterwards so that both cases run on the same server clock.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        // The reply is held for 20000 ms, far beyond the 6 seconds under test, so leaving the item
        // inside the window checked below cannot be due to the reply arriving.
        ASSERT_TRUE(faultFor(c.path, fnd::Json(), "delay", 500, 20000));
        PlayerViewController& p = openPlayer(live("cctv-qiro"));
        std::vector<int> played;
        double stalledSince = -1, left = -1;
        int stalledTag = -1;
        // Eleven characters are the clip's folder with its closing slash, "/hls/ad/a0/" or
        // "/hls/ad/a1/", which is then looked for in the ad player's content address whether the
        // playlist or a segment is held.
        const std::string stalledClip = std::string(c.path).substr(0, 11);
        // The predicate also does the measuring, as it is run again and again while the loop
        // turns. It notes the tags that reached playing, the moment the held clip came on show,
        // and the moment it left.
        ASSERT_TRUE(waitFor(
            [&] {
                if (!p.adPlayer)
                    return false;
                const int tag = p.adPlayer->view()->tag();
                const bool shown = p.adPlayer->view()->superview() != nullptr;
                if (adPlaying(p) && (played.empty() || played.back() != tag))
                    played.push_back(tag);
                if (stalledSince < 0 && adShown(p) && p.adPlayer->contentURL().find(stalledClip) != std::string::npos) {
                    stalledSince = now();
                    stalledTag = tag;
                }
                // Two ways to leave: the tag changes when another item follows, as after a0, or
                // the view is taken off when none does, as after a1.
                if (stalledSince >= 0 && left < 0 && (tag != stalledTag || !shown))
                    left = now();
                return left >= 0 && programmePlays(p);
            },
            120));
        EXPECT_EQ(played, c.tags);
        ASSERT_GE(stalledSince, 0);
        EXPECT_GE(left - stalledSince, 5.9) << "the time-out, not the fetch, moved on";
        EXPECT_LT(left - stalledSince, 6.5);
        EXPECT_GE(p.adPlayer->stats().stopCalls, 1);
        closePlayer();
    }
}

// Feeds positions to the tick handler by hand and reads the resulting requests from the log, which
// makes the seconds exact where a playing clip would not.
TEST_F(AdsTest, TrackingFiresOnWholeSecondsAndTheEndMarkAtTheClipsLength)
{
    liveCalls().pop_back();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return adPlaying(p) && p.adPlayer->duration() > 0; }));
    // Paused so that the clip's own progress sends no tracking between the hand-fed positions.
    // What was due is then run and the log cleared, which removes the start mark already sent by
    // real playing.
    p.adPlayer->pause();
    m_loop.runFor(0);
    ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
    // The cast cuts the length to whole seconds. With a length of 3.04 the last case feeds 3.3,
    // whose whole second is 3, the same as the clip's.
    const double length = (double)(long)p.adPlayer->duration();
    // Position 1.99 still belongs to second 1, which has no mark. 2.0 and 2.95 both belong to
    // second 2 and both send the mid mark: the handler goes by the position it is given and does
    // not remember what it has sent.
    struct {
        double position;
        std::vector<std::string> sent;
    } cases[] = {
        {0.4, {"e=start&i=a0"}},
        {1.99, {}},
        {2.0, {"e=mid&i=a0"}},
        {2.95, {"e=mid&i=a0"}},
        {length + 0.3, {"e=end&i=a0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        p.handleADPlayerEvents(c.position);
        // Nothing to wait for when no request is expected, so half a second of the clock passes
        // and the log must still be empty. Expected requests are waited for in real time, since
        // they reach the simulator at their own pace.
        if (c.sent.empty()) {
            m_loop.runFor(0.5);
            EXPECT_TRUE(tracked().empty());
        } else {
            ASSERT_TRUE(waitReal([&] { return tracked().size() >= c.sent.size(); }));
            EXPECT_EQ(tracked(), c.sent);
        }
    }
    ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
    // A new chain's first reply empties the shared list: the tick finds no item.
    ADListModel::sharedInstance().adPlayerModelArray.clear();
    p.handleADPlayerEvents(0.4);
    // Tracking addresses that are not web addresses are skipped.
    p.sendADPlayerEvent("file:///etc/passwd");
    p.sendADPlayerEvent("");
    m_loop.runFor(0.5);
    EXPECT_TRUE(tracked().empty());
}

TEST_F(AdsTest, ATapOnThePreRollOpensItsPageAndTheAdGoesOnWhenThePageCloses)
{
    liveCalls().pop_back();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return adPlaying(p); }));
    // The point is given in the video area's coordinates and converted to the window's, because
    // the tap is delivered to the window.
    m_window->tap(p.modelView->convertPoint(ui::Point(160, 90), nullptr));
    ASSERT_NE(p.webViewController, nullptr);
    EXPECT_EQ(p.webViewController->url(), m_sim.Url("/ad/landing.html"));
    EXPECT_NE(p.webViewController->view()->superview(), nullptr) << "on the window";
    ASSERT_TRUE(waitFor([&] { return p.adPlayer->playbackState() == media::PlaybackState::Paused; }));
    p.webViewController->backBtnClicked(nullptr);
    ASSERT_TRUE(waitFor([&] { return adPlaying(p); })) << "kWebViewDidDismiss resumes the ad";

    // A click-through that is not a web page opens nothing; the ad plays on.
    ADListModel::sharedInstance().adPlayerModelArray[0]->clickUrl = "javascript:alert(1)";
    // The controller of the closed page is still held by the player, so it cannot be checked for
    // null. The same pointer after the tap means that no new page was made.
    auto before = p.webViewController;
    m_window->tap(p.modelView->convertPoint(ui::Point(160, 90), nullptr));
    EXPECT_EQ(p.webViewController, before);
    m_loop.runFor(0.2);
    EXPECT_TRUE(adPlaying(p));
}

// Takes one player through four stages in order: a reply in portrait, one in full screen while
// paused, the tap and the close button, and last a reply with an unusable address. Each stage
// starts from the state the one before leaves.
TEST_F(AdsTest, ThePausePictureShowsInFullScreenOnlyAndOpensItsPage)
{
    // Without pre-roll templates the programme starts directly. The pause template is kept in its
    // own field and stays available.
    liveCalls().clear();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return programmePlays(p); }));
    auto* image = dynamic_cast<ui::ImageView*>(p.pauseADView->viewWithTag(100));
    ASSERT_NE(image, nullptr);

    // Portrait: the reply arrives and the picture loads, but stays hidden;
    // full screen later does not bring it back.
    p.requestZhiboPauseADData();
    ASSERT_TRUE(waitFor([&] { return !ADListModel::sharedInstance().adPauseModel->playUrl.empty(); }));
    EXPECT_TRUE(p.pauseADView->isHidden());
    EXPECT_EQ(image->imageUrl(), m_sim.Url("/img/ad/pause.png"));
    const std::vector<std::string> asked = queriesOf("/ad/live/pause");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(asked[0].find('&')), "&ch=cctv1");
    p.scaleBtnClicked("full");
    passTime(1);
    EXPECT_TRUE(p.pauseADView->isHidden());
    EXPECT_TRUE(tracked().empty()) << "no tracking for a picture not shown";

    // Full screen: shown, centred on the landscape screen, tracked once.
    p.player->pause();
    // Asked for again because the first reply was used up in portrait. The video has to be paused
    // first: a picture that comes during playing stays hidden, as the next test shows.
    p.requestZhiboPauseADData();
    ASSERT_TRUE(waitFor([&] { return !p.pauseADView->isHidden(); }));
    const ui::Rect screen = ui::Screen::main().bounds();
    const ui::Rect f = p.pauseADView->frame();
    // The screen's bounds are those of the upright device, so width and height change places here.
    // For a 300 by 250 picture on a 320 by 568 screen, x would be (568 - 300) / 2 = 134 and y (320
    // - 250) / 2 = 35.
    EXPECT_EQ(f.x(), (screen.height() - f.width()) / 2);
    EXPECT_EQ(f.y(), (screen.width() - f.height()) / 2);
    ASSERT_TRUE(waitReal([&] { return !tracked().empty(); }));
    EXPECT_EQ(tracked(), std::vector<std::string>{"e=pause"});
    ASSERT_TRUE(waitFor([&] { return !image->image().isNull(); })) << "the picture arrived";
    picture("ads_pause.png");

    // A tap opens the page; the close button hides the picture.
    m_window->tap(p.pauseADView->convertPoint(ui::Point(100, 100), nullptr));
    ASSERT_NE(p.webViewController, nullptr);
    EXPECT_EQ(p.webViewController->url(), m_sim.Url("/ad/landing.html"));
    p.webViewController->backBtnClicked(nullptr);
    m_loop.runFor(0);
    p.pauseADViewCloseClicked();
    EXPECT_TRUE(p.pauseADView->isHidden());

    // Playing again hides it; a reply without a usable picture shows nothing.
    p.showPauseADView(true);
    // Shown directly, without a request, so that play() is what the following wait sees hiding it.
    EXPECT_FALSE(p.pauseADView->isHidden());
    p.player->play();
    ASSERT_TRUE(waitFor([&] { return p.pauseADView->isHidden(); }));
    ASSERT_TRUE(routeFor("/ad/live/pause", fnd::Json(), R"({"url":"file:///etc/passwd","click":"x"})"));
    p.requestZhiboPauseADData();
    // The model takes over even an address that cannot be used, which makes it the sign that the
    // reply was handled. Since the video is playing again, a hidden view alone would prove little;
    // the emptied image address shows that the file address was refused.
    ASSERT_TRUE(waitFor([&] { return ADListModel::sharedInstance().adPauseModel->playUrl == "file:///etc/passwd"; }));
    EXPECT_TRUE(p.pauseADView->isHidden());
    EXPECT_EQ(image->imageUrl(), "");
}

// Play pressed while the pause's picture is on its way: the picture never
// shows over the playing video, nor does one asked for while it plays.
TEST_F(AdsTest, APausePictureThatComesWhileTheVideoPlaysStaysHidden)
{
    liveCalls().clear();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return programmePlays(p); }));
    p.scaleBtnClicked("full");
    passTime(1);
    ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenFull);

    // The simulator holds the picture's answer until it is released.
    ASSERT_TRUE(faultFor("/ad/live/pause", fnd::Json(), "delay", 500, 60000));
    p.pauseBtnClicked();
    // Waits until the request is in the simulator's log, so that play is pressed with the question
    // asked and its answer still held back.
    ASSERT_TRUE(waitReal([&] { return !m_sim.LogFor("/ad/live/pause").empty(); })) << "the pause's picture asked for";
    p.playBtnClicked();
    // The fault is lifted before the held answer is released, so that the second request further
    // down is answered without delay.
    ASSERT_TRUE(faultFor("/ad/live/pause", fnd::Json(), "none"));
    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    // An ask still out hears its answer here.
    passTime(1);
    EXPECT_TRUE(p.pauseADView->isHidden());

    // A fresh model gives an empty playUrl again. The late answer may have filled the old one, and
    // the wait below would then end before the new reply came.
    ADListModel::sharedInstance().adPauseModel = std::make_shared<ADPauseModel>();
    p.requestZhiboPauseADData();
    ASSERT_TRUE(waitFor([&] { return !ADListModel::sharedInstance().adPauseModel->playUrl.empty(); }));
    EXPECT_TRUE(p.pauseADView->isHidden()) << "asked for while playing";
    EXPECT_TRUE(tracked().empty()) << "no tracking for a picture not shown";
}

// The ad server's durations are its own: two near the largest int still
// count down from their sum, never from a negative figure.
TEST_F(AdsTest, TheCountdownOfHugeDurationsIsTheirSum)
{
    // The sum 15 + 2000000000 + 2000000000 = 4000000015 is above the largest 32-bit int,
    // 2147483647; wrapped to 32 bits it would read -294967281. Once a0 has ended, 4000000000
    // remains.
    ASSERT_TRUE(routeFor("/ad/live/call2", fnd::Json(), item("a1", "2000000000")));
    ASSERT_TRUE(thirdTemplate(item("a1", "2000000000")));
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return adShown(p); }));
    EXPECT_EQ(items(), (std::vector<std::string>{"a0:15", "a1:2000000000", "a1:2000000000"}));
    std::vector<std::string> shown;
    auto note = [&] {
        const std::string t = countdown(p);
        if (!t.empty() && (shown.empty() || shown.back() != t))
            shown.push_back(t);
    };
    note();
    // Stops at the second item. The clips end by their real length, so the huge durations do not
    // make the test long.
    ASSERT_TRUE(waitFor([&] {
        note();
        return p.adPlayer->view()->tag() == 1;
    }));
    note();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "4000000015");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "4000000000"), shown.end()) << testing::PrintToString(shown);
    // The length alone would not do: the wrapped figure "-294967281" also has ten characters, so
    // the sign is checked too.
    for (const std::string& t : shown)
        EXPECT_TRUE(t.size() >= 10 && t[0] != '-') << t;
}

// Calls adAddress directly on the open player's model, with no request involved. The type decides
// which field fills a placeholder, so the loop gives the same value to all of them.
TEST_F(AdsTest, TheTemplatesValuesArePercentEncoded)
{
    liveCalls().clear();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    PlayerModel& m = *p._model;
    // The player stays open after the loop, so its channel, type and models are put back at the
    // end for the closing in TearDown.
    const std::string channel = m.channelId;
    // In the set case the code is "LANMU=s&1=2 #", whose catalogue value ends at the second "=":
    // "s&1", encoded as s%261, while the set id keeps the whole text. A single video belongs to no
    // set, so {videosetid} becomes empty. Chinese text is encoded byte by byte from UTF-8, three
    // bytes to a character.
    struct {
        const char* name;
        int type;
        std::string value; // the channel, set, video and catalogue value
        const char* tmpl;
        const char* want;
    } cases[] = {
        {"a plain channel", kPlayTypeZhibo, "cctv1", "http://h/c?ch={channel}", "http://h/c?ch=cctv1"},
        {"a channel with reserved characters", kPlayTypeZhibo, "a&b=c d/e?f#g+h%",
         "http://h/c?ch={channel}&x=1", "http://h/c?ch=a%26b%3Dc%20d%2Fe%3Ff%23g%2Bh%25&x=1"},
        {"a channel in Chinese", kPlayTypeZhibo, "央视", "http://h/c?ch={channel}", "http://h/c?ch=%E5%A4%AE%E8%A7%86"},
        {"a set with reserved characters", kPlayTypeDianbo, "s&1=2 #",
         "http://h/v?cat={catalog}&vs={videosetid}&v={videoid}",
         "http://h/v?cat=s%261&vs=s%261%3D2%20%23&v=s%261%3D2%20%23"},
        {"a single video with reserved characters", kPlayTypeVideo, "v/1?a=b",
         "http://h/v?vs={videosetid}&v={videoid}", "http://h/v?vs=&v=v%2F1%3Fa%3Db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.playType = c.type;
        m.channelId = c.value;
        m.dianboSetId = c.value;
        // The catalogue is the value after the first "=" of its code, up
        // to the next one.
        m.dianboCatCid = "LANMU=" + c.value;
        m._currentDianboSetModel = std::make_shared<DianboSetModel>();
        m._currentDianboSetModel->vid = c.value;
        m.videoModel = std::make_shared<VideoModel>();
        m.videoModel->vid = c.value;
        EXPECT_EQ(p.adAddress(c.tmpl, c.type == kPlayTypeZhibo), c.want);
    }
    m.playType = kPlayTypeZhibo;
    m.channelId = channel;
    m._currentDianboSetModel = nullptr;
    m.videoModel = nullptr;
}

TEST_F(AdsTest, WithoutWiFiOrTemplatesNoAdIsAskedForAndTheProgrammeStarts)
{
    struct {
        const char* name;
        bool wifi;
        bool templates;
        std::string channelId;
    } cases[] = {
        {"cellular", false, true, "cctv1"},
        {"no templates", true, false, "cctv1"},
        {"no channel id", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        // Set before the player opens, since that is when it decides whether to ask for a
        // pre-roll.
        fnd::Reachability::setNetworkStatus(c.wifi ? fnd::NetworkStatus::WiFi : fnd::NetworkStatus::Cellular);
        if (!c.templates) {
            liveCalls().clear();
            ADListModel::sharedInstance().livePauses = std::string();
        }
        PlayerViewController& p = openPlayer(live("cctv-qiro", c.channelId));
        // The programme's player being created is the sign that the start went ahead; by then the
        // log must show no pre-roll request and there must be no ad player.
        ASSERT_TRUE(waitFor([&] { return p.player != nullptr; }));
        EXPECT_TRUE(m_sim.LogFor("/ad/live/call").empty());
        EXPECT_EQ(p.adPlayer, nullptr);
        p.requestZhiboPauseADData();
        m_loop.runFor(0.5);
        EXPECT_TRUE(m_sim.LogFor("/ad/live/pause").empty());
        closePlayer();
    }
}

// Follows one on-demand play from its pre-roll through both banners, the tabs and the close button
// to the next episode. The banners are filled after a 2 second latency.
TEST_F(AdsTest, AnOnDemandSetShowsItsPreRollOnceAndItsBannersWithTheirExtras)
{
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeDianbo;
    m->dianboSetId = "demo";
    m->dianboSetUrl = list + "&vsid=demo&em=01&n=10000";
    m->dianboJingxuanUrl = list + "&vsid=demo&em=02&n=10000";
    m->dianboTJUrl = m_sim.Url("/json/dianbo/tj.json");
    m->setImage = kSetImageFromDetails;
    m->dianboCatCid = "LANMU=1";
    m->adId = "ad 7";
    svc::BannerView::clearRecords();
    ASSERT_TRUE(m_sim.Control("ads", fnd::Json::object().set("unit", "*").set("fill", true).set("latency", 2.0)));

    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(waitFor([&] { return adPlaying(p); }));
    const std::vector<std::string> asked = queriesOf("/ad/vod/call");
    ASSERT_EQ(asked.size(), 1u);
    const std::string q = asked[0];
    // Skips what stands before "&cat=" in the query. The 1 is the catalogue value of "LANMU=1",
    // and v0001 is the episode the set starts with.
    const std::string filled = q.substr(q.find("&cat="));
    EXPECT_EQ(filled.substr(0, filled.find("&d=")), "&cat=1&vs=demo&v=v0001") << q;
    const std::string d = filled.substr(filled.find("&d=") + 3);
    // The difference counts the dot and what follows it: "12.345678" has 9 characters with the dot
    // at 2, which gives 7, a dot and six digits.
    EXPECT_EQ(d.size() - d.find('.'), 7u) << "six decimals: " << d;
    EXPECT_EQ(p.adPlayer->contentURL(), clip("a1"));
    ASSERT_TRUE(waitFor([&] { return programmePlays(p); }, 120));

    // The banners: both asked for once, a second after set-up, with the extras.
    ASSERT_TRUE(waitFor([&] { return p.isBotAdLoad && p.isLogoAdLoad; }));
    std::vector<fnd::Json> asks = m_sim.LogFor("/ad/banner");
    ASSERT_EQ(asks.size(), 2u);
    // Keyed by unit because the test does not rely on which of the two requests comes first.
    std::map<std::string, fnd::Json> byUnit;
    for (const fnd::Json& a : asks) {
        auto body = fnd::Json::parse(a["body"].asText());
        ASSERT_TRUE(body.has_value());
        byUnit[(*body)["unit"].asText()] = (*body)["extras"];
    }
    const std::string prefix = "/" + fnd::Settings::get("ad_account_code") + "/tesk_qiro/";
    for (const std::string unit : {prefix + "iphone/dianbochuangkouxiangqingye_yedibanner",
                                   prefix + "iphone/dianbochuangkouxiangqingye_lanmuzanzhu"}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(byUnit.count(unit), 1u);
        const fnd::Json& x = byUnit[unit];
        EXPECT_EQ(x["pr"].asText(), prefix);
        EXPECT_EQ(x["p1"].asText(), "ad 7");
        EXPECT_EQ(x["p2"].asText(), "demo");
    }
    // The bottom banner came while the episodes tab was chosen: hidden
    // until the details tab, where the list leaves it 50 points.
    EXPECT_TRUE(p.botAdView->isHidden());
    // Taken before the details tab is chosen, as the measure for the list's height with and
    // without the banner's 50 points.
    const double full = p.zhiboEPGTableView->frame().height();
    p.dianboTabBtnClicked(*p.dianboTabXiangqingBtn);
    EXPECT_FALSE(p.botAdView->isHidden());
    EXPECT_EQ(p.dianboTableView->frame().height(), full - 50);
    // Gives the banner's movement time to finish; the position compared next is its resting place.
    m_loop.runFor(0.6);
    EXPECT_EQ(p.botAdView->frame().y(),
              ui::Screen::main().bounds().height() - 70 - p.bottomTitleView->frame().height());
    picture("ads_banner.png");
    // Closed: gone for the rest of the play, whatever tab is chosen.
    p.botAdCloseBtnClicked();
    m_loop.runFor(0.6);
    EXPECT_TRUE(p.botAdView->isHidden());
    EXPECT_EQ(p.botAdView->alpha(), 0);
    EXPECT_EQ(p.botBannerView->superview(), nullptr);
    // Choosing the details tab is what brought the banner up, so the tabs are switched twice to
    // see that closing it outlasts the change.
    for (int again = 0; again < 2; again++) {
        p.dianboTabBtnClicked(*p.dianboTabXuanjiBtn);
        p.dianboTabBtnClicked(*p.dianboTabXiangqingBtn);
        EXPECT_EQ(p.botAdView->alpha(), 0);
        EXPECT_EQ(p.dianboTableView->frame().height(), full) << "the closed banner's strip is the list's again";
    }

    // The next episode starts without a pre-roll.
    const size_t chains = queriesOf("/ad/vod/call").size();
    // The number of pre-roll requests is noted first and must be the same 3 seconds after the next
    // play data is asked for.
    p.requestDianboPlayData();
    m_loop.runFor(3);
    EXPECT_EQ(queriesOf("/ad/vod/call").size(), chains);
}

TEST_F(AdsTest, ALiveChannelAsksOnlyForTheLogoBannerWithoutASetId)
{
    liveCalls().clear();
    // The simulator answers that it has no ad, so the request and its extras can be checked while
    // isLogoAdLoad has to stay false.
    ASSERT_TRUE(m_sim.Control("ads", fnd::Json::object().set("unit", "*").set("fill", false)));
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return !m_sim.LogFor("/ad/banner").empty(); }));
    // The first request has arrived; two more seconds give a second one, for the bottom banner,
    // the time to show up before they are counted.
    m_loop.runFor(2);
    std::vector<fnd::Json> asks = m_sim.LogFor("/ad/banner");
    ASSERT_EQ(asks.size(), 1u);
    auto body = fnd::Json::parse(asks[0]["body"].asText());
    ASSERT_TRUE(body.has_value());
    EXPECT_NE((*body)["unit"].asText().find("_lanmuzanzhu"), std::string::npos);
    EXPECT_EQ((*body)["extras"]["p1"].asText(), "") << "no ad id: the empty text";
    EXPECT_FALSE((*body)["extras"].has("p2")) << "no set id: left out";
    EXPECT_EQ(p.botBannerView, nullptr);
    EXPECT_FALSE(p.isLogoAdLoad) << "no fill";
}
