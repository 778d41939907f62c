// The set-up of each play type: what it builds, observes and starts, and
// the engine commands of a live channel.
#include <algorithm>

#include "AppUtily.h"
#include "PlayerScreenTest.h"
#include "PlayerTitleLabel.h"
#include "foundation/Format.h"
#include "ui/TextMetrics.h"

namespace {

bool has(const std::vector<std::string>& calls, const std::string& name)
{
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

} // namespace

// Nothing is added to the base fixture, which supplies record(), openPlayer(), run(), newWindow()
// and picture(). The name only groups the tests below. Times given to run() are virtual seconds.
class PlayerSetupTest : public PlayerScreenTest {};

// One fixture serves all five types in turn, so each turn sets the shared state it depends on
// (volume, last layout, window) before opening its player and puts the orientation back after it.
TEST_F(PlayerSetupTest, EachPlayTypeBuildsAndStartsItsOwnThings)
{
    // laterRequest is a pointer to a member, so one loop can read a different tag string for each
    // type. It is null for type 1 too, because a live channel sets several tags and these have
    // their own checks further down.
    struct Case {
        int type;
        bool dianboArea, timeShiftBar, followsDevice;
        std::string PlayerViewController::*laterRequest; // its tag, set 0.3 s after set-up
    } cases[] = {
        {0, true, false, true, &PlayerViewController::dianboBaseDataTimeStamp},
        {1, false, true, true, nullptr},
        {2, false, false, false, nullptr},
        {3, false, false, false, &PlayerViewController::videoBaseDataTimeStamp},
        {4, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The volume belongs to a shared music player, not to the screen. It is set before opening
        // because the slider is later expected to have picked up 0.3 from it.
        media::MusicPlayer::applicationMusicPlayer().setVolume(0.3f);
        // Status 2 is the portrait layout. Starting there makes the rotation check at the end of
        // the turn show a real change of layout instead of the one the player opened in.
        AppDelegate::sharedInstance().setLastScreenStatus(2);
        newWindow();
        PlayerViewController& p = openPlayer(record(c.type));
        // The two bottom views are exact opposites: types 2, 3 and 4 have dianboArea false, so the
        // live view is the one left unhidden for them, although they are not live channels.
        EXPECT_EQ(p.portDianboBottomView->isHidden(), !c.dianboArea);
        EXPECT_EQ(p.portZhiboBottomView->isHidden(), c.dianboArea);
        EXPECT_EQ(p.dianboTabXuanjiBtn->isSelected(), c.dianboArea);
        EXPECT_EQ(p.TSView != nullptr, c.timeShiftBar);
        EXPECT_EQ(p.m_bInitTSViewOK, c.type == kPlayTypeZhibo);
        EXPECT_FALSE(p.loadingView->isHidden());
        EXPECT_EQ(p.titleView->isHidden(), c.type != kPlayTypeVideo) << "a single video's opener shows its bar";
        EXPECT_TRUE(p.pauseADView->isHidden());
        EXPECT_FALSE(p.playBtn->isUserInteractionEnabled());
        EXPECT_FALSE(p.progressBar->isUserInteractionEnabled());
        EXPECT_TRUE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "hidden again on the next turn";
        EXPECT_TRUE(p.dianboBaseDataTimeStamp.empty());
        EXPECT_TRUE(p.videoBaseDataTimeStamp.empty());
        EXPECT_TRUE(p.zhiboBaseDataTimeStamp.empty());
        // The two runs bracket the 0.3 s delay: at 0.29 s the live description must not have been
        // asked for, and at 0.31 s every delayed tag must be set.
        run(0.29);
        EXPECT_TRUE(p.zhiboBaseDataTimeStamp.empty());
        run(0.02);
        // Reading through a null member pointer is undefined, so types without a tag in the table
        // skip this.
        if (c.laterRequest) {
            EXPECT_FALSE((p.*c.laterRequest).empty());
        }
        // Comparing two truth values checks both directions: a live channel must have set these
        // tags, and every other type must have left them empty.
        EXPECT_EQ(!p.zhiboBaseDataTimeStamp.empty(), c.type == kPlayTypeZhibo);
        EXPECT_EQ(!p.zhiboTuijianDataTimeStamp.empty(), c.type == kPlayTypeZhibo);
        // Unlike the two tags above, the guide's is set during the set-up itself, which is why it
        // is missing from the checks for empty tags made right after opening.
        EXPECT_EQ(!p.zhiboEPGDataTimeStamp.empty(), c.type == kPlayTypeZhibo);

        // Gestures: two taps on the surface, a pan anywhere in the first window.
        ASSERT_EQ(p.modelView->gestureRecognizers().size(), 2u);
        EXPECT_EQ(p.singleRecognizer->numberOfTapsRequired, 1);
        EXPECT_EQ(p.doubleRecognizer->numberOfTapsRequired, 2);
        // The pan hangs on the window and not on the surface, which is why modelView counts two
        // recognizers and not three.
        EXPECT_EQ(p.panRecognizer->view(), ui::Application::shared().windows()[0]);
        EXPECT_EQ(p.panRecognizer->delegate(), (ui::GestureRecognizerDelegate*)&p);
        EXPECT_EQ(p.gestuerProgressView->superview(), p.modelView.get());
        EXPECT_EQ(p.gestuerProgressView->alpha(), 0);
        // Spinners, volume and the progress timer.
        EXPECT_TRUE(p.loadingView->viewWithTag(101)->layer().animation("360"));
        EXPECT_TRUE(p.bufferingView->viewWithTag(100)->layer().animation("360"));
        EXPECT_NEAR(p.volumSlider->curValue(), 0.3f, 1e-6);
        const ui::Color blue = AppUtily::hex2RGB("#009ce5");
        // Two equal colours turn the gradient into a flat blue.
        EXPECT_EQ(p.progressBar->gradientColors(), (std::vector<ui::Color>{blue, blue}));
        run(3);
        EXPECT_TRUE(p.updatePlayProgressTimer.isValid());

        // Rotation is followed by live and on-demand players only.
        fnd::Device::current().setOrientation(fnd::Orientation::LandscapeLeft);
        // A single video counts as full screen here without following the device, since it plays
        // in no other layout. Types 2 and 4 must stay out of full screen although the device has
        // turned.
        EXPECT_EQ(p.screenStatus == 1, c.followsDevice || c.type == kPlayTypeVideo);
        // The device object outlives the turn. Left in landscape, it would give the next type no
        // change of orientation to react to.
        fnd::Device::current().setOrientation(fnd::Orientation::Portrait);
        // Calls this player still has waiting are dropped here, before the next turn moves the
        // clock on.
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerSetupTest, ALiveChannelsFirstRequestsAndTitle)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo, "ch02"));
    EXPECT_EQ(p._model->zhiboPlayingIndex, -1);
    EXPECT_EQ(p.titleLabel->text(), "测试频道一");
    EXPECT_EQ(p.controlViewHeight, 77);
    EXPECT_FALSE(p._model->allowTS) << "the channel's rules decide";
    // Guide and channel list during the set-up, description and
    // recommendations at 0.3 s: four different tags.
    EXPECT_TRUE(Request::hasRequest(p.zhiboEPGDataTimeStamp));
    // Both lookups come before the clock is moved, so the requests must have been made within
    // openPlayer().
    EXPECT_TRUE(Request::hasRequest(p.zhiboPindaoDataTimeStamp));
    run(0.3);
    std::vector<std::string> tags = {p.zhiboEPGDataTimeStamp, p.zhiboPindaoDataTimeStamp, p.zhiboBaseDataTimeStamp,
                                     p.zhiboTuijianDataTimeStamp};
    // std::unique only finds equal neighbours, so the tags are sorted first. With b, a, b, c the
    // sorted list is a, b, b, c and unique returns one short of the end, which fails the test. Two
    // tags still empty would be caught in the same way.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(std::unique(tags.begin(), tags.end()), tags.end());
}

TEST_F(PlayerSetupTest, ButtonsAreTitledFromTheStringTable)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeDianbo));
    struct Case {
        ui::Button* button;
        const char* key;
        const char* text;
    } cases[] = {
        {p.dianboTabXuanjiBtn.get(), "player_dianbo_tab_xuanji", "选集"},
        {p.dianboTabHotBtn.get(), "player_dianbo_tab_hot", "看点"},
        {p.dianboTabXiangqingBtn.get(), "player_dianbo_tab_xiangqing", "详情"},
        {p.dianboTabTuijianBtn.get(), "player_dianbo_tab_tuijian", "推荐"},
        {p.dianboXuanjiBtn.get(), "player_dianbo_xuanji", "选集"},
        {p.dianboTitleHotBtn.get(), "player_dianbo_hot", "看点"},
        {p.zhiboTitleEpgBtn.get(), "player_zhibo_epg", "节目单"},
        {p.zhiboTitlePindaoBtn.get(), "player_zhibo_pindao", "频道"},
        {p.zhiboTitleTuijianBtn.get(), "player_zhibo_tuijian", "推荐"},
    };
    for (const Case& c : cases) {
        // The disabled title holds the string table's key and the normal title the text found for
        // it. Checking both tells apart buttons that read the same: two of them show 选集, but under
        // different keys.
        EXPECT_EQ(c.button->title(ui::StateDisabled), c.key);
        EXPECT_EQ(c.button->title(ui::StateNormal), c.text) << c.key;
        // What a finger pressing it sees, alone and with the button selected.
        const unsigned pressed = ui::StateHighlighted, selected = ui::StateSelected;
        // States are bit flags, and pressed together with selected is a state of its own, so a
        // title set only for the single states could be missing there.
        for (unsigned state : {pressed, pressed | selected, selected})
            EXPECT_EQ(c.button->title(state), c.text) << c.key << " in state " << state;
    }
    // A real press on one of the live panel buttons in full screen.
    AppDelegate::sharedInstance().setLastScreenStatus(1);
    newWindow();
    PlayerViewController& live = openPlayer(record(kPlayTypeZhibo));
    run(1);
    // The press below is a touch on the window, not a call on the button, so the panel button has
    // to be showing and taking touches first.
    live.modelButtonClicked();
    live.enableButtonFun(true);
    ui::Button& epg = *live.zhiboTitleEpgBtn;
    // Converting to a null view gives window coordinates, which is what the touch needs.
    const int finger = m_window->touchDown(epg.convertRect(epg.bounds(), nullptr).center());
    EXPECT_TRUE(epg.isHighlighted());
    EXPECT_EQ(epg.titleLabel()->text(), "节目单");
    m_window->touchUp(finger);
    m_player->cancelAllDelayed();
}

TEST_F(PlayerSetupTest, EpisodesShowAsAGridForSomeCategories)
{
    // oneRow false means the grid. The cases fix how the category is matched: "cn06x" and "xxCN08"
    // get the grid, so case is ignored and the code may stand anywhere in the text, while "cn0" is
    // too short to match. An empty category also gets the grid.
    struct Case {
        const char* catCid;
        bool oneRow;
    } cases[] = {{"", false},      {"CN09", false}, {"cn06x", false}, {"xxCN08", false},
                 {"CN26", true},   {"LANMU=1", true}, {"cn0", true}};
    for (const Case& c : cases) {
        newWindow();
        PlayerModelPtr m = record(kPlayTypeDianbo);
        m->dianboCatCid = c.catCid;
        PlayerViewController& p = openPlayer(m);
        EXPECT_EQ(p.dianboXuanjiListShow, c.oneRow) << c.catCid;
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerSetupTest, ALiveChannelReopensItsEngineChannelWithoutAutomaticPlay)
{
    int posts = 0;
    // The callback counts in a local variable by reference, so the observer has to be removed
    // before this test returns.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kP2PNotification,
                                                         [&](const fnd::Notification&) { posts++; });
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
    run(5);
    std::vector<std::string> sent = EngineRecorder::shared().commands();
    // Finds the first command that starts with the prefix, or the end of the list. The iterators
    // point into the local copy, so commands recorded later cannot disturb them.
    auto at = [&](const std::string& prefix) {
        return std::find_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    };
    auto stop = at("StopChannel:");
    auto end = at("SetGSInfor:state=cctv-qiro+end");
    auto load = at("SetGSInfor:state=cctv-qiro+beginload&vp=");
    // These are ASSERTs because the iterators are dereferenced further down, which the end of the
    // list does not allow.
    ASSERT_NE(stop, sent.end());
    EXPECT_NE(stop->find("&ChannelID=cctv-qiro"), std::string::npos) << *stop;
    ASSERT_NE(end, sent.end());
    ASSERT_NE(load, sent.end());
    // Iterators into one vector compare by position, so this checks the order of sending: the old
    // channel is stopped, its end is reported, and only then does the new load begin.
    EXPECT_LT(stop, end);
    EXPECT_LT(end, load);
    for (const char* part : {"&ch=ch01", "&cdn=P2P", "P2P_biaoqing", "&tg=&", "&u=&"})
        EXPECT_NE(load->find(part), std::string::npos) << part << " in " << *load;
    EXPECT_EQ(posts, 0) << "no address is announced for a channel opened without automatic play";
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerSetupTest, AChannelCodeThatWouldChangeTheCommandSendsNothing)
{
    PlayerModelPtr m = record(kPlayTypeZhibo);
    // Fields of an engine command are separated by "&", so this code, put in as it stands, would
    // bring along a field sr=0 of its own.
    m->p2pUrl = "x&sr=0";
    openPlayer(m);
    run(1);
    for (const std::string& c : EngineRecorder::shared().commands())
        EXPECT_EQ(c.find("x&sr=0"), std::string::npos) << c;
}

TEST_F(PlayerSetupTest, ThePlayersObserversHearTheirNotifications)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    // These three are only posted: the player has to get through them with a live channel open.
    // The result that is checked is that of the volume change below.
    nc.post("kShareViewControllerDismissed");
    nc.post("kWeiboSended");
    nc.post("kWebViewDidDismiss");
    media::MusicPlayer::applicationMusicPlayer().injectHardwareVolume(0.8f);
    run(0.1);
    EXPECT_FLOAT_EQ(p.volumSlider->curValue(), 0.8f) << "the volume keys move the bar";
}

TEST_F(PlayerSetupTest, APlayerClosedBeforeItsFirstRequestsAsksForNothing)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    // Closing at 0.1 s falls after the set-up but before the requests due at 0.3 s. The following
    // 2 s run well past that moment, so a delayed call that survived the closing would set its
    // tag.
    run(0.1);
    p.titleLeftBtnClicked("fromAppDelegate");
    run(2);
    EXPECT_TRUE(p.zhiboBaseDataTimeStamp.empty());
    EXPECT_TRUE(p.zhiboTuijianDataTimeStamp.empty());
    EXPECT_FALSE(p.updatePlayProgressTimer.isValid());
}

// The longest texts of both string tables fit their views in both layouts:
// the nine titled buttons, the tip's texts, and a long channel title beside
// the share button and the panel buttons that lie over the title bar.
TEST_F(PlayerSetupTest, TheTextsOfBothTablesFitTheirViews)
{
    const char* tips[] = {"player_fav_zhibo_ok",        "player_fav_zhibo_cancel", "player_fav_dianbo_ok",
                          "player_fav_dianbobo_cancel", "player_epg_ordered",      "player_epg_cancel_ordered"};
    const std::string longTitle = "测试频道一二三四五六七八";
    // Two languages, two layouts and two play types make eight players, each in a new window.
    for (int language : {0, 1})
        for (int status : {PlayerViewController::kScreenPortrait, PlayerViewController::kScreenFull})
            for (int type : {kPlayTypeZhibo, kPlayTypeDianbo}) {
                SCOPED_TRACE(::testing::Message() << "language " << language << " status " << status << " type "
                                                  << type);
                // The language is chosen before the player is built, so that its views take their
                // texts from that table.
                StringManager::sharedLanguageManager().setLanguage(language);
                AppDelegate::sharedInstance().setLastScreenStatus(status);
                newWindow();
                PlayerModelPtr m = record(type);
                // The long title goes into the live field and the on-demand fields alike, so the
                // title bar must show the same text for either type.
                m->zhiboTitle = longTitle;
                m->dianboDescModel = std::make_shared<DianboDescModel>();
                m->dianboDescModel->name = longTitle;
                m->dianboSets.push_back(std::make_shared<DianboSetModel>());
                // One highlight is enough to bring up the highlights button, the second of the two
                // panel buttons expected in full screen for an on-demand set.
                m->dianboJingxuanDatas.push_back(std::make_shared<DianboSetModel>());
                m->_currentDianboSetModel = m->dianboSets[0];
                m->_currentDianboSetModel->title = longTitle;
                PlayerViewController& p = openPlayer(m);
                run(1);
                p.changeFrame(false);
                // The bars hide themselves soon after the set-up, so a tap on the surface brings
                // them back before anything is measured.
                p.modelButtonClicked();
                for (ui::Button* b :
                     {p.dianboTabXuanjiBtn.get(), p.dianboTabHotBtn.get(), p.dianboTabXiangqingBtn.get(),
                      p.dianboTabTuijianBtn.get(), p.dianboXuanjiBtn.get(), p.dianboTitleHotBtn.get(),
                      p.zhiboTitleEpgBtn.get(), p.zhiboTitlePindaoBtn.get(), p.zhiboTitleTuijianBtn.get()}) {
                    // The label's frame is only current once the button has been laid out.
                    b->layoutIfNeeded();
                    const ui::Label& l = *b->titleLabel();
                    const std::string text = b->title(ui::StateNormal);
                    // The width is measured in the font really used for drawing. The lower limit
                    // of 10 below keeps a text from passing merely because it was shrunk until
                    // unreadable.
                    const ui::Font f = l.effectiveFont();
                    EXPECT_LE(ui::TextMetrics::width(text, f), l.bounds().width() + 0.5) << text;
                    EXPECT_LE(l.frame().maxX(), b->bounds().width() + 0.5) << text;
                    EXPECT_GE(l.frame().minX(), -0.5) << text;
                    EXPECT_GE(f.size, 10) << text;
                }
                // The panel buttons that show lie beside each other.
                std::vector<ui::Rect> shown;
                // A button counts as shown only if it, its parent and the title bar are all
                // visible. The buttons have different parents, so their frames are compared in
                // window coordinates.
                for (ui::View* v : {(ui::View*)p.dianboXuanjiBtn.get(), (ui::View*)p.dianboTitleHotBtn.get(),
                                    (ui::View*)p.zhiboTitleEpgBtn.get(), (ui::View*)p.zhiboTitlePindaoBtn.get(),
                                    (ui::View*)p.zhiboTitleTuijianBtn.get()})
                    if (!v->isHidden() && v->alpha() > 0.01 && !v->superview()->isHidden() &&
                        !p.titleView->isHidden())
                        shown.push_back(v->convertRect(v->bounds(), nullptr));
                // Each pair is compared once. The inset of half a point lets neighbours touch: a
                // button from 0 to 40 is tested as 0.5 to 39.5, so one starting at 40 passes and
                // one starting at 39 fails.
                for (size_t i = 0; i < shown.size(); i++)
                    for (size_t j = i + 1; j < shown.size(); j++)
                        EXPECT_FALSE(shown[i].insetBy(0.5, 0.5).intersects(shown[j]))
                            << "buttons " << i << " and " << j;
                // (The recommendations button waits for its list.)
                EXPECT_EQ(shown.size(), status == PlayerViewController::kScreenPortrait ? 0u : 2u);
                if (language == 1)
                    picture(fnd::format("english_%@_%@_bars.png", type == kPlayTypeZhibo ? "live" : "on_demand",
                                        status == PlayerViewController::kScreenFull ? "full" : "portrait"));
                for (const char* key : tips) {
                    p.showTipsView(key);
                    const ui::Label& l = *p.shoucangTishiViewLabel;
                    const ui::Font f = l.effectiveFont();
                    EXPECT_LE(ui::TextMetrics::width(l.text(), f), l.bounds().width() + 0.5) << l.text();
                    EXPECT_GE(f.size, 10) << l.text();
                    // The file name does not carry the play type, so only the live player writes
                    // it; otherwise the on-demand turn would overwrite the picture.
                    if (language == 1 && std::string(key) == "player_epg_ordered" && type == kPlayTypeZhibo)
                        picture(status == PlayerViewController::kScreenFull ? "english_tip_full.png"
                                                                            : "english_tip_portrait.png");
                }
                p.hideTipsView();
                run(0.5);
                // The title's text, where it is drawn, lies under no button.
                auto* title = dynamic_cast<PlayerTitleLabel*>(p.titleLabel.get());
                // EXPECT with the test for null below reports a wrong label class and still lets
                // the other combinations run. An ASSERT would leave the test at once, with the
                // language not set back.
                EXPECT_NE(title, nullptr) << "the title cannot keep clear of the buttons over it";
                if (title) {
                    EXPECT_EQ(title->text(), longTitle);
                    const ui::Rect area = title->textArea();
                    // A text wider than its area takes up just the area, a narrower one only its
                    // own width around the middle. In an area from 100 to 300, a text 150 wide is
                    // taken to lie from 125 to 275, and one 260 wide fills it all.
                    const double w = std::min(area.width(), ui::TextMetrics::width(title->text(), title->areaFont()));
                    const ui::Rect text =
                        title->convertRect(ui::Rect(area.midX() - w / 2, 0, w, title->bounds().height()), nullptr);
                    // Without a least width, a title squeezed to almost nothing would pass the
                    // overlap checks below.
                    EXPECT_GT(w, 100) << "a title that shows";
                    // The container of the live buttons stands in for all three of them, so the
                    // title must keep clear of the whole group.
                    for (ui::View* v : {(ui::View*)p.leftMenuShareBtn.get(), (ui::View*)p.zhiboTitleBtnsView.get(),
                                        (ui::View*)p.dianboTitleHotBtn.get(), (ui::View*)p.dianboXuanjiBtn.get()}) {
                        if (v->isHidden() || v->alpha() < 0.01 || v->superview()->isHidden())
                            continue;
                        EXPECT_FALSE(text.insetBy(0.5, 0.5).intersects(v->convertRect(v->bounds(), nullptr)))
                            << v->className() << " at x " << v->frame().x() << ": the title is drawn under it";
                    }
                }
                m_player->cancelAllDelayed();
            }
    // The string manager is shared by all tests, and others expect the Chinese texts.
    StringManager::sharedLanguageManager().setLanguage(0);
}
