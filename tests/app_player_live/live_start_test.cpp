// Stream choice and start: the preference orders, the engine's start and
// its announcement, the fall-back to a content-delivery stream, what is
// refused, and the beacon's start commands.
#include "LivePlayerTest.h"
#include "PlayerAddresses.h"

namespace {

// Adds two views of the main movie player to the base fixture. Both accept a play that has not
// made its player yet.
class LiveStartTest : public LivePlayerTest {
protected:
    // The main player's address once a start handed one over.
    static std::string playing(const PlayerViewController& p) { return p.player ? p.player->contentURL() : ""; }
    // Asks the movie player itself, while p.isPlaying is the controller's own flag; a test may
    // need to check that the two agree.
    static bool isPlayingState(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing;
    }
};

} // namespace

// Gives the stream choice a hand-made table and checks which key wins. The play type, the network
// and the flags select an order; the first stream in it with an acceptable address is taken and
// becomes the default key.
TEST_F(LiveStartTest, TheOrderOfAPlayPicksTheFirstPlayableStream)
{
    const std::string A = "http://cdn.example/adjust.m3u8", H = "http://cdn.example/high.m3u8",
                      N = "https://cdn.example/normal.m3u8", L = "http://cdn.example/low.m3u8",
                      S = "http://cdn.example/super.m3u8", SS = "http://cdn.example/super2.m3u8",
                      P = "http://127.37.0.9:8090/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=c";
    using Table = std::map<std::string, std::string>;
    // The live rows show that the flags select an order and do not merely filter one. With only
    // the adaptive stream allowed, a high stream is still taken but a normal one is not; with
    // neither allowed it is the other way round. The replay row has every flag on and still passes
    // over the engine's stream.
    struct {
        const char* name;
        int playType;
        bool wifi, p2p, adjust, high;
        Table table;
        const char* key; // "" none
    } cases[] = {
        {"live: the engine's first", 1, true, true, true, true, {{kPlayerStreamP2P, P}, {kPlayerStreamHigh, H}}, kPlayerStreamP2P},
        {"live: an empty value is skipped", 1, true, true, false, false,
         {{kPlayerStreamP2P, ""}, {kPlayerStreamNormal, N}, {kPlayerStreamHigh, H}}, kPlayerStreamNormal},
        {"live: adaptive and high", 1, true, false, true, true, {{kPlayerStreamAdjust, A}, {kPlayerStreamHigh, H}}, kPlayerStreamAdjust},
        {"live: adaptive only", 1, true, false, true, false, {{kPlayerStreamHigh, H}}, kPlayerStreamHigh},
        {"live: adaptive only, no normal", 1, true, false, true, false, {{kPlayerStreamNormal, N}}, ""},
        {"live: high only", 1, false, false, false, true, {{kPlayerStreamHigh, H}}, kPlayerStreamHigh},
        {"live: none, high", 1, true, false, false, false, {{kPlayerStreamHigh, H}}, ""},
        {"live: none, normal", 1, true, false, false, false, {{kPlayerStreamNormal, N}}, kPlayerStreamNormal},
        {"live: a file address counts as missing", 1, true, false, true, true,
         {{kPlayerStreamAdjust, "file:///etc/passwd"}, {kPlayerStreamHigh, H}}, kPlayerStreamHigh},
        {"live: the engine's server from outside counts as missing", 1, true, false, true, true,
         {{kPlayerStreamAdjust, "http://127.37.0.9:8090/plug_in/Cmd?x=1"}, {kPlayerStreamHigh, H}}, kPlayerStreamHigh},
        {"on demand on Wi-Fi", 0, true, false, false, false,
         {{kPlayerStreamLow, L}, {kPlayerStreamNormal, N}, {kPlayerStreamHigh, H}}, kPlayerStreamHigh},
        {"on demand on a cellular network", 0, false, false, false, false,
         {{kPlayerStreamLow, L}, {kPlayerStreamNormal, N}, {kPlayerStreamHigh, H}}, kPlayerStreamLow},
        {"on demand: an empty high", 3, true, false, false, false, {{kPlayerStreamHigh, ""}, {kPlayerStreamNormal, N}}, kPlayerStreamNormal},
        {"on demand: only the top classes", 0, true, false, false, false, {{kPlayerStreamSuper, S}, {kPlayerStreamSuperSuper, SS}}, kPlayerStreamSuper},
        {"on demand: only the very top", 3, false, false, false, false, {{kPlayerStreamSuperSuper, SS}}, kPlayerStreamSuperSuper},
        {"on demand: the adaptive is not in the order", 0, true, false, false, false, {{kPlayerStreamAdjust, A}}, ""},
        {"on demand: an ftp address", 0, true, false, false, false, {{kPlayerStreamHigh, "ftp://cdn.example/a.m3u8"}}, ""},
        {"replay", 2, true, true, true, true, {{kPlayerStreamP2P, P}, {kPlayerStreamNormal, N}}, kPlayerStreamNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, because the status is static and would otherwise carry over from the
        // row before.
        fnd::Reachability::setNetworkStatus(c.wifi ? fnd::NetworkStatus::WiFi : fnd::NetworkStatus::Cellular);
        auto m = std::make_shared<PlayerModel>();
        m->playType = c.playType;
        m->defaultStreamP2P = c.p2p;
        m->allowStreamAdjust = c.adjust;
        m->allowStreamGaoqing = c.high;
        m->streamsDict = c.table;
        // A marker that is no stream key. If it survives, the choice left the key alone, as it
        // must when no stream is found.
        m->defaultStreamKey = "before";
        // The controller is built straight on the model and never opened, so no request or start
        // can change the table before the choice is made.
        PlayerViewController p(m);
        const std::string url = p.getSutiableStreamUrl();
        if (*c.key) {
            EXPECT_EQ(m->defaultStreamKey, c.key);
            EXPECT_EQ(url, c.table.at(c.key));
        } else {
            EXPECT_EQ(url, "");
            EXPECT_EQ(m->defaultStreamKey, "before") << "unchanged when none is found";
        }
    }
}

// getSutiableStreamTxt() does more than return a name: for a key it does not know, it returns an
// empty text and, in full screen only, brings the bitrate button back.
TEST_F(LiveStartTest, TheStreamsNameShowsOnTheBitrateButton)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    for (const char* key : kPlayerStreamKeys) {
        p._model->defaultStreamKey = key;
        EXPECT_EQ(p.getSutiableStreamTxt(), text(key)) << key;
    }
    p._model->defaultStreamKey = "player_stream_other";
    // Hidden by hand before both calls: the portrait call must leave it so, and only then can the
    // full-screen call be seen to show it.
    p.malvBtn->setHidden(true);
    p.screenStatus = PlayerViewController::kScreenPortrait;
    EXPECT_EQ(p.getSutiableStreamTxt(), "");
    EXPECT_TRUE(p.malvBtn->isHidden());
    p.screenStatus = PlayerViewController::kScreenFull;
    EXPECT_EQ(p.getSutiableStreamTxt(), "");
    EXPECT_FALSE(p.malvBtn->isHidden()) << "in full screen with streams to choose from";
}

// Follows the engine's start through its two steps. Set-up stops the old channel and opens the new
// one with automatic play off; once the description is there, the start turns automatic play on
// and begins polling, without a second begin-load to the beacon.
TEST_F(LiveStartTest, SetUpReopensTheChannelWithoutPlayAndTheStartAsksForItWithPlay)
{
    // A count taken before opening, so that only the stop sent by this set-up is measured.
    const size_t stops = engineCommands("StopChannel:");
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    EXPECT_EQ(engineCommands("StopChannel:"), stops + 1);
    EXPECT_FALSE(AppDelegate::sharedInstance().m_bAutoPlay.load()) << "set-up opens the channel without play";
    LiveStatistics statistics;
    // The whole list is compared, so the order counts as well: the channel is ended before its new
    // load begins, and nothing else may be sent.
    EXPECT_EQ(beacon(), (std::vector<std::string>{
                            "SetGSInfor:state=cctv-qiro+end",
                            "SetGSInfor:state=cctv-qiro+beginload" +
                                statistics.getGSInfor(std::string("cctv1"), std::string("zhibo_tag"), std::string("P2P"),
                                                      std::string(), true, std::string("-"),
                                                      std::string("P2P_biaoqing"), std::string("直播~央视~CCTV-1"),
                                                      std::nullopt)}));
    ASSERT_TRUE(waitFor([&] { return described(p); }));
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
    EXPECT_TRUE(AppDelegate::sharedInstance().m_bAutoPlay.load());
    EXPECT_TRUE(AppDelegate::sharedInstance().isPollingChannel());
    // Choosing the engine's stream hands no address to the movie player. That happens only when
    // the engine announces its playlist through the notification.
    EXPECT_EQ(playing(p), "") << "the engine's address comes by announcement";
    EXPECT_EQ(beacon().size(), 2u) << "the engine's start sends no second begin-load";
    EXPECT_EQ(p.malvBtn->title(ui::StateNormal), text(kPlayerStreamP2P));
}

// Makes the engine fail for each network and for a channel that offers only the adaptive stream.
// The high stream is the one content stream the fall-back can use here, so "hls2-empty" ends with
// the stopped logo although its adaptive address is in the table.
TEST_F(LiveStartTest, AFailedEngineStartFallsBackToTheHighStreamNeverTheAdaptiveOne)
{
    struct {
        const char* name;
        bool wifi;
        const char* code;
        const char* key; // "" nothing to play
    } cases[] = {
        {"Wi-Fi", true, "cctv-qiro", kPlayerStreamHigh},
        {"cellular (no live normal stream)", false, "cctv-qiro", kPlayerStreamHigh},
        {"only the adaptive stream", true, "hls2-empty", ""},
    };
    // With this answer to the buffer query the engine's start fails. It is set once, before the
    // loop, and holds for all three cases.
    ScriptedEngine::shared().bufferDefault = 502;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Reachability::setNetworkStatus(c.wifi ? fnd::NetworkStatus::WiFi : fnd::NetworkStatus::Cellular);
        PlayerViewController& p = openLive(live(c.code));
        ASSERT_TRUE(waitFor([&] { return !p.p2pPlays.empty(); }));
        // A failed start is announced like a good one, but with an empty address. Exactly one
        // entry means that it was reported once and not tried again behind the fall-back.
        EXPECT_EQ(p.p2pPlays, std::vector<std::string>{""});
        if (*c.key) {
            EXPECT_EQ(p._model->defaultStreamKey, c.key);
            EXPECT_EQ(playing(p), m_sim.Url("/hls/live/" + std::string(c.code) + "/high.m3u8"));
            EXPECT_EQ(p.malvBtn->title(ui::StateNormal), text(c.key));
            // The address is handed over at once but playback needs the loop to run, so the views
            // are checked only after the player reports that it is playing.
            ASSERT_TRUE(waitFor([&] { return isPlayingState(p); }));
            EXPECT_TRUE(p.loadingView->isHidden());
            EXPECT_TRUE(p.bufferingView->isHidden());
            EXPECT_TRUE(p.isPlaying);
        } else {
            // The fall-back found nothing, so the key still names the engine's stream, just as the
            // choice leaves it when no stream fits.
            EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
            EXPECT_EQ(playing(p), "") << "nothing is handed to the player";
            EXPECT_FALSE(p.stopedLogoView->isHidden());
            EXPECT_TRUE(p.bufferingView->isHidden());
        }
        closePlayer();
    }
}

TEST_F(LiveStartTest, NothingPlayableStartsNothingAndShowsTheStoppedLogo)
{
    // A code the engine may not be given: its playlist address is empty,
    // and cctv2's rules allow no content stream.
    const size_t polls = engineCommands("GetBufferState:");
    // The space makes this code unfit for the engine, and the channel was picked so that no
    // content stream can step in.
    PlayerViewController& p = openPlayer(live("bad code", "cctv2"));
    // Waits for the key and not for an address: the entry is made even for a refused code, with an
    // empty text that the stream choice then skips.
    ASSERT_TRUE(waitFor([&] { return p._model->streamsDict.count(kPlayerStreamP2P); }));
    // Gives a start or a poll that should not happen the time to happen before its absence is
    // checked.
    m_loop.runFor(1);
    EXPECT_EQ(p._model->streamsDict.at(kPlayerStreamP2P), "");
    EXPECT_EQ(playing(p), "");
    EXPECT_FALSE(p.stopedLogoView->isHidden());
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_TRUE(p.loadingView->isHidden());
    EXPECT_EQ(engineCommands("GetBufferState:"), polls) << "no channel was asked for";
}

TEST_F(LiveStartTest, TheEnginesAnnouncementIsPlayedAndAFailedFetchShowsTheStoppedLogo)
{
    // The scripted engine is ready at once, but nothing serves its address.
    ScriptedEngine::shared().bufferDefault = 200;
    // The engine reports itself ready, so the announcement carries a real address this time. The
    // test follows it into the movie player and on to the fetch, which must fail.
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return !p.p2pPlays.empty(); }));
    const std::string address = AppDelegate::sharedInstance().p2pPlayUrl("cctv-qiro");
    EXPECT_EQ(p.p2pPlays, std::vector<std::string>{address});
    EXPECT_EQ(playing(p), address);
    // One announcement must lead to one preparation; a second would start loading the same
    // playlist over again.
    EXPECT_EQ(p.player->stats().prepareCalls, 1);
    EXPECT_FALSE(p.playerUrlSwitched) << "the player held no address: no finish to wait for";

    // The failed fetch ends in the stopped logo with both waiting views gone, and the player stays
    // open for the viewer.
    ASSERT_TRUE(waitFor([&] { return !p.stopedLogoView->isHidden(); }));
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_TRUE(p.loadingView->isHidden());
    EXPECT_FALSE(p.isClosed());
    // The play is recorded although no picture ever came, with the title from the description as
    // the channel's name.
    auto history = PlayHistoryModel::get3ZhiboPlayHistory();
    ASSERT_EQ(history.size(), 1u) << "the failed play is in the history";
    EXPECT_EQ(history[0].channelId, "cctv1");
    EXPECT_EQ(history[0].channelName, "CCTV-1 综合");
}

// First lets the engine fail, so that a content stream is playing, and then sends announcements
// that do not belong to this channel. Any of them, if accepted, would replace the picture the
// viewer is watching.
TEST_F(LiveStartTest, AnAnnouncementThatIsNotThisChannelsPlaylistIsIgnored)
{
    ScriptedEngine::shared().bufferDefault = 502;
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return isPlayingState(p); }));
    const std::string cdn = playing(p);
    // The address alone could stay the same while the stream was loaded anew; the number of
    // preparations gives that away.
    const int prepared = p.player->stats().prepareCalls;

    // The driver announcing another channel late, as the real one does.
    ScriptedEngine::shared().bufferDefault = 200;
    AppDelegate::sharedInstance().startP2PChannel("cctv-other", true);
    // The first entry is the empty address of the failed start, the second the other channel's.
    // Its arrival shows that the announcement was received and then turned down.
    ASSERT_TRUE(waitFor([&] { return p.p2pPlays.size() == 2; }));
    EXPECT_EQ(p.p2pPlays.back(), AppDelegate::sharedInstance().p2pPlayUrl("cctv-other"));
    const std::string host = AppDelegate::sharedInstance().host();
    // Each address misses in one point: another playlist name, a code that only begins with ours
    // ("cctv-qiro2"), a file address with the right path and code, and no code at all. A check by
    // prefix or by search would let some of them through.
    for (const std::string& odd :
         {host + "/plug_in/M3u8Mod/Other.m3u8?ClientID=1&ChannelID=cctv-qiro",
          host + "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=cctv-qiro2",
          std::string("file:///plug_in/M3u8Mod/LiveStream.m3u8?ChannelID=cctv-qiro"), host + "/plug_in/M3u8Mod/LiveStream.m3u8"})
        fnd::NotificationCenter::defaultCenter().post(kP2PNotification, nullptr, fnd::Json(odd));
    passTime(1);
    EXPECT_EQ(playing(p), cdn);
    EXPECT_EQ(p.player->stats().prepareCalls, prepared);
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamHigh);
    EXPECT_TRUE(isPlayingState(p));
}

// Puts a pre-roll on screen and pauses it, then announces the channel's own playlist. The
// announcement must set the pre-roll going again and leave the main player without an address, or
// both would play at once.
TEST_F(LiveStartTest, AnAnnouncementWhileThePreRollIsOnScreenOnlyResumesIt)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    auto ad = std::make_shared<media::MoviePlayer>();
    p.adPlayer = ad;
    // The view must hang in the player's own view, because the pre-roll counts as on screen only
    // there.
    p.playerView->addSubview(ad->view());
    ad->setContentURL(m_sim.Url("/hls/live/ad/high.m3u8"));
    ad->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return ad->playbackState() == media::PlaybackState::Playing; }));
    // Paused on purpose: the state would otherwise be "playing" before and after, and the resuming
    // could not be seen.
    ad->pause();
    m_loop.runFor(0);
    fnd::NotificationCenter::defaultCenter().post(kP2PNotification, nullptr,
                                                 fnd::Json(AppDelegate::sharedInstance().p2pPlayUrl("cctv-qiro")));
    // Checked without running the loop in between, so the pre-roll must be resumed within the
    // notification itself.
    EXPECT_EQ(ad->playbackState(), media::PlaybackState::Playing);
    EXPECT_EQ(playing(p), "") << "the main stream waits for the end of the pre-roll";
    ad->stop();
}

// Starts the adaptive stream once from a first opening and once from a return, and compares the
// last two beacon commands. A content start names the delivery code and the full address, where
// the engine's start sends "P2P" and an empty address.
TEST_F(LiveStartTest, AContentStartTellsTheBeaconItsStreamAndAReturnToLiveSaysSo)
{
    struct {
        const char* name;
        bool returning;
    } cases[] = {{"a first start", false}, {"a return to live", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened without waiting for the description, because the flag below has to be changed
        // before the description arrives and the stream is chosen.
        PlayerViewController& p = openPlayer(live("cctv-qiro"));
        // As if the area rules kept the engine's stream off.
        p._model->defaultStreamP2P = false;
        ASSERT_TRUE(waitFor([&] { return described(p); }));
        const std::string adjust = m_sim.Url("/hls/live/cctv-qiro/adjust.m3u8");
        if (c.returning) {
            // The engine's stream is not the current one here, so the return asks for the
            // description again and fills the emptied table.
            p._model->streamsDict.clear();
            p.m_bIsReturnZhibo = true;
            p.requestZhboBaseDataForReturnBtn();
            ASSERT_TRUE(waitFor([&] { return described(p); }));
        }
        EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamAdjust);
        EXPECT_EQ(playing(p), adjust);
        EXPECT_FALSE(p.m_bIsReturnZhibo);
        LiveStatistics statistics;
        const std::vector<std::string> sent = beacon();
        // Makes sure the index size() - 2 below cannot run below zero.
        ASSERT_GE(sent.size(), 2u);
        // Only the last two commands count: set-up has already sent a pair of its own for the
        // engine's channel, and a return adds to those of the first start.
        EXPECT_EQ(sent[sent.size() - 2], "SetGSInfor:state=cctv-qiro+end");
        EXPECT_EQ(sent.back(),
                  "SetGSInfor:state=cctv-qiro+beginload" +
                      statistics.getGSInfor(std::string("cctv1"), std::string(c.returning ? "" : "zhibo_tag"),
                                            std::string("SIMCDN"), adjust, true, std::string("-"),
                                            std::string("CDN_zishiying"),
                                            std::string(c.returning ? "直播_普通~央视" : "直播~央视~CCTV-1"),
                                            std::nullopt));
        ASSERT_TRUE(waitFor([&] { return isPlayingState(p); }));
        closePlayer();
    }
}

// The engine listens on every address of the device: its port there is its
// server however the address is written, and no service reply may send the
// movie player to it.
TEST_F(LiveStartTest, TheEnginesPortOnThisDeviceIsNoOutsideStreamWhateverItsSpelling)
{
    // The table rests on this host. If the engine had another port, the rows with 8090 would no
    // longer speak of its server, and the one with 8091 might.
    ASSERT_EQ(AppDelegate::sharedInstance().host(), std::string("http://") + kDeviceIp + ":8090");
    struct Case {
        const char* url;
        bool outside;
    } cases[] = {
        {"http://127.37.0.9:8090/plug_in/Cmd?x=1", false},
        {"http://127.0.0.1:8090/plug_in/M3u8Mod/LiveStream.m3u8", false},
        {"http://localhost:8090/a.m3u8", false},
        {"http://LocalHost.:8090/a.m3u8", false},
        {"http://a.b.localhost:8090/a.m3u8", false},
        {"http://127.1:8090/a.m3u8", false},
        {"http://2130706433:8090/a.m3u8", false},
        {"http://0x7f.0.0.1:8090/a.m3u8", false},
        {"http://0177.0.0.1:8090/a.m3u8", false},
        {"http://127.200.3.4:8090/a.m3u8", false},
        {"http://0.0.0.0:8090/a.m3u8", false},
        {"http://[::1]:8090/a.m3u8", false},
        {"http://[::]:8090/a.m3u8", false},
        {"http://[::ffff:127.0.0.1]:8090/a.m3u8", false},
        {"http://[::ffff:127.37.0.9]:8090/a.m3u8", false},
        {"https://127.0.0.1:8090/a.m3u8", false},
        {"http://127.37.0.1:8090/a.m3u8", false},
        // Another port, or another machine, is outside.
        {"http://127.0.0.1:8091/a.m3u8", true},
        {"http://cdn.example:8090/a.m3u8", true},
        {"http://cdn.example/a.m3u8", true},
        {"http://10.1.2.3:8090/a.m3u8", true},
        {"ftp://cdn.example/a.m3u8", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOutsideStreamUrl(c.url), c.outside) << c.url;

    // Through the stream choice: the next stream of the order plays.
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeZhibo;
    m->defaultStreamP2P = false;
    // Both content streams are allowed, so the adaptive one would win by order; it can lose only
    // because of its address.
    m->allowStreamAdjust = m->allowStreamGaoqing = true;
    m->streamsDict = {{kPlayerStreamAdjust, "http://localhost:8090/plug_in/Cmd?x=1"},
                      {kPlayerStreamHigh, "http://cdn.example/high.m3u8"}};
    PlayerViewController p(m);
    EXPECT_EQ(p.getSutiableStreamUrl(), "http://cdn.example/high.m3u8");
}

// A channel code the driver writes into the address as it is: the player
// knows its own engine's announcement by the same text.
TEST_F(LiveStartTest, AChannelCodeHoldingPercentSignsIsKnownInItsAnnouncement)
{
    ScriptedEngine::shared().bufferDefault = 200;
    // "%41" and "%2B" would turn into "A" and "+" if decoded, and "%zz" is no valid escape at all.
    // Comparing undecoded text treats the three alike.
    for (const char* code : {"cctv%41qiro", "cctv%2Bqiro", "a%zz"}) {
        SCOPED_TRACE(code);
        PlayerViewController& p = openLive(live(code));
        ASSERT_TRUE(waitFor([&] { return !p.p2pPlays.empty(); }));
        const std::string address = AppDelegate::sharedInstance().p2pPlayUrl(code);
        // Two empty texts would be equal too, so the comparisons below mean something only once
        // the address is known to be filled.
        ASSERT_FALSE(address.empty());
        EXPECT_EQ(p.p2pPlays.back(), address);
        EXPECT_EQ(playing(p), address) << "its own engine's playlist is played";
        EXPECT_TRUE(isEngineLivePlaylist(address, code));
        closePlayer();
    }
}

// A viewer's finger on the picture brings the bars with the back button, in
// portrait and in full screen, over a playing stream and over the stopped
// logo; the back button leaves the player (from full screen by way of
// portrait).
TEST_F(LiveStartTest, ATapOnThePictureShowsTheBarsAndTheBackButtonLeaves)
{
    ScriptedEngine::shared().bufferDefault = 502; // the content-delivery stream plays
    struct Case {
        const char* name;
        int status;
        bool streamFails;
    } cases[] = {{"portrait", 2, false}, {"full screen", 1, false}, {"portrait, stopped logo", 2, true}};
    // A view that is not hidden may still be faded out or hang in no window, so all three
    // conditions are needed to call it visible.
    auto visible = [](const ui::View& v) { return !v.isHidden() && v.alpha() > 0.5 && v.window(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault covers every stream below this channel's path, so the fall-back's fetch fails
        // as well and the stopped logo appears.
        if (c.streamFails)
            ASSERT_TRUE(faultFor("/hls/live/cctv-qiro/*", fnd::Json(), "status", 404));
        // The stored status decides in which form the next player opens: 1 is full screen, 2
        // portrait.
        AppDelegate::sharedInstance().setLastScreenStatus(c.status);
        PlayerViewController& p = openLive(live("cctv-qiro"));
        ASSERT_TRUE(waitFor([&] { return c.streamFails ? !p.stopedLogoView->isHidden() : isPlayingState(p); }));
        ASSERT_TRUE(p.player && p.player->view()->superview() == p.playerView.get()) << "the picture is on screen";
        // Lets the bars go away first. The tap can be said to bring them only if they were hidden
        // before it.
        m_loop.runFor(1);
        ASSERT_TRUE(p.titleView->isHidden());

        // Tapped through the window at a point and not by calling a handler, so a view lying over
        // the picture and taking the touch would make the test fail.
        m_window->tap(onScreen(*p.playerView).center());
        EXPECT_TRUE(visible(*p.titleView));
        EXPECT_TRUE(visible(*p.controlView));
        ASSERT_TRUE(visible(*p.titleLeftBtn)) << "the back button shows with the bars";
        // tap() returns the view that took the touch. Being visible is not enough; the button must
        // also be the topmost view at its centre.
        EXPECT_EQ(m_window->tap(onScreen(*p.titleLeftBtn).center()).get(), (ui::View*)p.titleLeftBtn.get());
        if (c.status == 1) {
            EXPECT_EQ(p.screenStatus, PlayerViewController::kScreenPortrait) << "full screen first returns to portrait";
            ASSERT_TRUE(visible(*p.titleLeftBtn));
            // The position is worked out anew, because the button may have moved with the change
            // to portrait.
            m_window->tap(onScreen(*p.titleLeftBtn).center());
        }
        EXPECT_TRUE(p.isClosed());
        closePlayer();
        // Taken away after the player has closed, so that the fault lasts as long as the play it
        // is meant for.
        if (c.streamFails)
            ASSERT_TRUE(faultFor("/hls/live/cctv-qiro/*", fnd::Json(), "none"));
    }
}
