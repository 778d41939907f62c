// The two layouts over screen height x system version x layout x play type
// x time-shift, rotation with each thing that holds the screen, and the
// switch between the layouts.
#include <cmath>

#include "PlayerScreenTest.h"
#include "AppUtily.h"
#include "ShareViewController.h"
#include "TimeShiftedView.h"
#include "IPhoneBaseViewController.h"
#include "IPhoneMainViewController.h"
#include "ui/Animation.h"
#include "ui/ImageView.h"

#include <algorithm>

namespace {

bool same(const ui::Rect& a, const ui::Rect& b)
{
    auto eq = [](double x, double y) { return std::abs(x - y) < 1e-3; };
    return eq(a.x(), b.x()) && eq(a.y(), b.y()) && eq(a.width(), b.width()) && eq(a.height(), b.height());
}

ui::Image imageOf(ui::View* v)
{
    auto* iv = dynamic_cast<ui::ImageView*>(v);
    return iv ? iv->image() : ui::Image();
}

#define EXPECT_FRAME(view, ...) EXPECT_PRED2(same, (view).frame(), ui::Rect(__VA_ARGS__)) << #view

struct Layout {
    double H;
    const char* version;
    int status;
    int type;
    const char* channel; // "ch01" allows time-shift, "ch02" does not
};

std::ostream& operator<<(std::ostream& os, const Layout& l)
{
    return os << "H " << l.H << " v" << l.version << " status " << l.status << " type " << l.type << " " << l.channel;
}

} // namespace

class PlayerLayoutTest : public PlayerScreenTest {
protected:
    // A player of that case, opened in that layout (before the set-up's
    // hiding of the bars runs on the next turn).
    PlayerViewController& open(const Layout& l)
    {
        configureDevice(l.version, l.H, 2);
        AppDelegate::sharedInstance().setLastScreenStatus(l.status);
        PlayerModelPtr m = record(l.type, l.channel);
        m->dianboDescModel = std::make_shared<DianboDescModel>();
        m->dianboDescModel->name = "合集名";
        PlayerViewController& p = openPlayer(m);
        if (l.type == kPlayTypeVideo && l.status == PlayerViewController::kScreenPortrait)
            p.scaleBtnClicked("normal");
        return p;
    }
};

TEST_F(PlayerLayoutTest, FramesOfEveryLayout)
{
    for (double H : {480.0, 568.0})
        for (const char* version : {"6.1", "7.0", "10.0"})
            for (int status : {1, 2})
                for (int type = 0; type <= 4; type++)
                    for (const char* channel : {"ch01", "ch02"}) {
                        const Layout l{H, version, status, type, channel};
                        SCOPED_TRACE(::testing::Message() << l);
                        PlayerViewController& p = open(l);
                        const bool before7 = std::string(version) == "6.1";
                        const bool tall = H == 568;
                        const bool ts = std::string(channel) == "ch01";
                        const double W = 320;
                        ui::View& root = *p.view();
                        ASSERT_EQ(p.screenStatus, status);
                        EXPECT_EQ(p.ios7TopTmpView != nullptr, !before7) << "the strip exists from 7 on";
                        // The opener hides the bars, but not a single video's; the
                        // set-up's hiding runs on the next turn.
                        const bool barsHidden = type != kPlayTypeVideo;
                        EXPECT_EQ(p.controlView->isHidden(), barsHidden);
                        EXPECT_EQ(p.titleView->isHidden(), barsHidden);
                        EXPECT_TRUE(p.shoucangTishiView->isHidden());
                        EXPECT_EQ(p.controlViewHeight, ts ? 120 : 77);
                        const std::string single = type == kPlayTypeVideo ? "单个视频" : "";
                        // The loading and the stopped views show one decoded backdrop
                        // (a whole screen's in landscape), not a copy each.
                        const ui::Image backdrop = imageOf(p.loadingView->viewWithTag(100));
                        EXPECT_TRUE(backdrop);
                        EXPECT_TRUE(backdrop.sameAs(imageOf(p.stopedLogoView->viewWithTag(10))));
                        if (status == 2) {
                            EXPECT_FRAME(root, 0, 20, W, before7 ? H - 20 : H);
                            EXPECT_TRUE(root.transform().isIdentity());
                            if (p.ios7TopTmpView) {
                                EXPECT_FRAME(*p.ios7TopTmpView, 0, -19.8, W, 20);
                                EXPECT_FALSE(p.ios7TopTmpView->isHidden());
                            }
                            EXPECT_FRAME(*p.playerView, 0, 0, 320, 182);
                            EXPECT_FRAME(*p.modelView, 0, 0, 320, 182);
                            EXPECT_FRAME(*p.titleView, 0, 0, W, 45);
                            EXPECT_FRAME(*p.titleView->viewWithTag(10), 0, 0, W + 2, 45);
                            EXPECT_FRAME(*p.titleLabel, 40, 0, 230, 45);
                            // The back button shows with the title bar (a viewer must be
                            // able to leave the player in portrait too).
                            EXPECT_EQ(p.titleLeftBtn->alpha(), 1);
                            EXPECT_EQ(p.titleLeftBtn->isHidden(), p.titleView->isHidden());
                            EXPECT_FRAME(*p.controlView, 0, 140, W, 47);
                            EXPECT_FRAME(*p.controlView->viewWithTag(100), 0, 0, W + 1, 47);
                            EXPECT_FRAME(*p.playBtn, 3, 11, 25, 25);
                            EXPECT_FRAME(*p.pauseBtn, 3, 11, 25, 25);
                            EXPECT_FRAME(*p.scaleBtn, 260, 11, 25, 25);
                            EXPECT_FRAME(*p.volumnBtn, 288, 11, 25, 25);
                            EXPECT_TRUE(p.malvBtn->isHidden());
                            EXPECT_EQ(p.malvBtn->frame().origin, ui::Point(258, 12.5));
                            EXPECT_FRAME(*p.progressBar, 35, 13.5, 223, 20);
                            EXPECT_FALSE(p.progressBar->isHidden());
                            EXPECT_EQ(p.loadingView->viewWithTag(101)->center(), ui::Point(159.5, 90.5));
                            EXPECT_FRAME(*p.enterContinuePlayLabel, 0, 111, W, 20);
                            EXPECT_FRAME(*p.playViewContinuePlayLabel, 0, 111, W, 20);
                            EXPECT_FRAME(*p.stopedLogoView, 0, 0, 320, 182);
                            const double b = p.bottomTitleView->frame().height();
                            EXPECT_FRAME(*p.portBottomView, 0, 181, W, (before7 ? H - 201 : H - 200) - b);
                            EXPECT_EQ(p.portBottomView->isHidden(), type == kPlayTypeVideo);
                            EXPECT_TRUE(p.leftMenuAirBtn->isHidden());
                            EXPECT_TRUE(p.suopinBtn->isHidden());
                            EXPECT_TRUE(p.zhiboTitleBtnsView->isHidden());
                            EXPECT_TRUE(p.dianboXuanjiBtn->isHidden());
                            const std::string title = type == kPlayTypeDianbo ? "合集名"
                                                      : type == kPlayTypeVideo ? single
                                                                               : "测试频道一";
                            EXPECT_EQ(p.titleLabel->text(), title);
                        } else {
                            EXPECT_FRAME(root, tall ? -248 : -160, 0, H, H);
                            // The video fills the landscape screen.
                            EXPECT_PRED2(same, onScreen(*p.playerView), ui::Rect(0, 0, W, H));
                            if (p.ios7TopTmpView) {
                                EXPECT_FRAME(*p.ios7TopTmpView, 0, 0, H, 20);
                                EXPECT_EQ(p.ios7TopTmpView->isHidden(), barsHidden) << "hidden with the control bar";
                            }
                            EXPECT_FRAME(*p.playerView, 0, 0, H, W);
                            EXPECT_FRAME(*p.modelView, 0, 0, H, W);
                            EXPECT_FRAME(*p.titleView, 0, before7 ? 10 : 20, H + 2, 45);
                            const bool dianbo = type == kPlayTypeDianbo || type == kPlayTypeVideo;
                            const double labelW = dianbo ? 370 : 300;
                            EXPECT_FRAME(*p.titleLabel, (H + 2 - labelW) / 2 - 8, 0, labelW, 45);
                            EXPECT_EQ(p.titleLeftBtn->alpha(), 1);
                            EXPECT_EQ(p.titleLeftBtn->isHidden(), barsHidden);
                            const double h = ts ? 120 : 77;
                            EXPECT_FRAME(*p.controlView, 0, 320 - h, H, h);
                            EXPECT_FRAME(*p.controlView->viewWithTag(100), 0, 0, H + 1, h);
                            EXPECT_FRAME(*p.playBtn, 10, 5, 40, 40);
                            EXPECT_FRAME(*p.pauseBtn, 10, 5, 40, 40);
                            EXPECT_TRUE(p.scaleBtn->isHidden());
                            EXPECT_EQ(p.volumnBtn->frame().origin, ui::Point(tall ? 528 : 440, 2));
                            EXPECT_EQ(p.malvBtn->frame().origin, ui::Point(tall ? 475 : 387, 10));
                            EXPECT_EQ(p.leftMenuAirBtn->frame().origin, ui::Point(tall ? 422 : 334, 10));
                            EXPECT_EQ(p.suopinBtn->frame().origin, ui::Point(tall ? 385 : 297, 8));
                            EXPECT_TRUE(p.malvBtn->isHidden()) << "no streams yet";
                            EXPECT_FALSE(p.leftMenuAirBtn->isHidden());
                            EXPECT_FALSE(p.suopinBtn->isHidden());
                            const bool shift = ts && (type == kPlayTypeZhibo || type == kPlayTypeTimeShift);
                            const double timeY = h / 2 + (shift ? 31 : 25);
                            EXPECT_FRAME(*p.totalTimeLabel, H - 58, timeY, 55, 15);
                            EXPECT_FRAME(*p.curTimeLabel, H - 113, timeY, 55, 15);
                            const bool times = type == kPlayTypeDianbo || type == kPlayTypeBackWatch ||
                                               type == kPlayTypeVideo;
                            EXPECT_EQ(p.totalTimeLabel->isHidden(), !times);
                            EXPECT_EQ(p.curTimeLabel->isHidden(), !times);
                            EXPECT_FRAME(*p.progressBar, 0, h == 77 ? 44.5 : 66, H, 20);
                            EXPECT_EQ(p.progressBar->isHidden(), ts && type != kPlayTypeBackWatch)
                                << "the time-shift bar takes its place";
                            EXPECT_EQ(p.loadingView->viewWithTag(101)->center(),
                                      ui::Point(tall ? 283.5 : 239.5, 159.5));
                            EXPECT_FRAME(*p.enterContinuePlayLabel, 0, 180, H, 20);
                            EXPECT_FRAME(*p.stopedLogoView, 0, 0, H, W);
                            EXPECT_TRUE(p.portBottomView->isHidden());
                            EXPECT_FRAME(*p.portBottomView, 0, 181, W, before7 ? H - 201 : H - 181);
                            const double listTop = (before7 ? 10 : 20) + 45;
                            EXPECT_FRAME(*p.dianboXuanjiTableView, H - p.dianboXuanjiTableView->frame().width(),
                                         listTop - (before7 ? 2 : 6), p.dianboXuanjiTableView->frame().width(),
                                         p.dianboXuanjiTableView->frame().height());
                            EXPECT_EQ(p.zhiboTableView->frame().y(), listTop - (before7 ? 1 : tall ? 4 : 5));
                            EXPECT_EQ(p.zhiboTitleBtnsView->isHidden(), type == kPlayTypeDianbo);
                            EXPECT_EQ(p.zhiboTitleBtnsView->frame().x(),
                                      H + 2 - p.zhiboTitleBtnsView->frame().width() - 6);
                            // A live set-up of a channel that allows it builds the bar.
                            const bool bar = ts && type == kPlayTypeZhibo;
                            EXPECT_EQ(p.TSView != nullptr, bar);
                            EXPECT_EQ(p.fangdaBtn->isHidden(), !bar) << "zoom only with the time-shift bar";
                            EXPECT_EQ(p.suoxiaoBtn->isHidden(), !bar);
                            const std::string title = type == kPlayTypeDianbo ? "" : type == kPlayTypeVideo ? single
                                                                                                          : "测试频道一";
                            EXPECT_EQ(p.titleLabel->text(), title);
                            if (times)
                                EXPECT_EQ(p.totalTimeLabel->text(), type == kPlayTypeVideo ? "/12:34" : "/00:00");
                        }
                        if (type == kPlayTypeVideo)
                            for (ui::View* v : {(ui::View*)p.dianboTitleHotBtn.get(), (ui::View*)p.dianboXuanjiBtn.get(),
                                                (ui::View*)p.zhiboTitleEpgBtn.get(), (ui::View*)p.zhiboTitlePindaoBtn.get(),
                                                (ui::View*)p.zhiboTitleTuijianBtn.get(), (ui::View*)p.dianboTableView.get(),
                                                (ui::View*)p.zhiboTableView.get(),
                                                (ui::View*)p.dianboXuanjiTableView.get()})
                                EXPECT_EQ(v->alpha(), 0);
                        m_player->cancelAllDelayed();
                        m_window->removeFromSuperview();
                    }
}

TEST_F(PlayerLayoutTest, TheDeviceTurnsTheScreenUnlessSomethingHoldsIt)
{
    enum Blocker { None, Lock, ShareSheet, Picker, ReminderAlert };
    struct Case {
        Blocker blocker;
        fnd::Orientation turn;
        int from;
        int want;
    } cases[] = {
        {None, fnd::Orientation::LandscapeLeft, 2, 1},
        {None, fnd::Orientation::LandscapeRight, 2, 1},
        {None, fnd::Orientation::Portrait, 1, 2},
        {None, fnd::Orientation::PortraitUpsideDown, 1, 2},
        {None, fnd::Orientation::FaceUp, 1, 1},
        {None, fnd::Orientation::FaceDown, 2, 2},
        {None, fnd::Orientation::Unknown, 1, 1},
        {Lock, fnd::Orientation::LandscapeLeft, 2, 2},
        {Lock, fnd::Orientation::Portrait, 1, 1},
        {ShareSheet, fnd::Orientation::LandscapeRight, 2, 2},
        {ShareSheet, fnd::Orientation::Portrait, 1, 1},
        {Picker, fnd::Orientation::LandscapeLeft, 2, 2},
        {Picker, fnd::Orientation::Portrait, 1, 1},
        {ReminderAlert, fnd::Orientation::LandscapeLeft, 2, 2},
        {ReminderAlert, fnd::Orientation::Portrait, 1, 1},
    };
    for (int type : {kPlayTypeZhibo, kPlayTypeDianbo})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " blocker " << c.blocker << " turn "
                                              << (int)c.turn << " from " << c.from);
            fnd::Device::current().setOrientation(c.from == 1 ? fnd::Orientation::LandscapeRight
                                                               : fnd::Orientation::Portrait);
            AppDelegate::sharedInstance().setLastScreenStatus(c.from);
            newWindow();
            PlayerViewController& p = openPlayer(record(type));
            run(1);
            auto sheet = std::make_shared<ShareViewController>();
            switch (c.blocker) {
            case Lock:
                p.suopinBtn->setSelected(true);
                break;
            case ShareSheet:
                p.shareViewController = sheet;
                p.view()->addSubview(sheet->view());
                break;
            case Picker:
                p.timePickerView->setHidden(false);
                break;
            case ReminderAlert:
                AppDelegate::sharedInstance().setIsPlayOrderAlertShow(true);
                break;
            case None:
                break;
            }
            fnd::Device::current().setOrientation(c.turn);
            run(1);
            EXPECT_EQ(p.screenStatus, c.want);
            EXPECT_EQ(AppDelegate::sharedInstance().lastScreenStatus(), c.want);
            EXPECT_EQ(p.view()->transform().isIdentity(), c.want == 2);
            AppDelegate::sharedInstance().setIsPlayOrderAlertShow(false);
            m_player->cancelAllDelayed();
        }
}

TEST_F(PlayerLayoutTest, ASingleVideoStaysInFullScreenWhateverTheDeviceDoes)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeVideo));
    run(1);
    for (fnd::Orientation o : {fnd::Orientation::Portrait, fnd::Orientation::PortraitUpsideDown,
                               fnd::Orientation::LandscapeLeft, fnd::Orientation::Portrait}) {
        fnd::Device::current().setOrientation(o);
        run(0.5);
        EXPECT_EQ(p.screenStatus, 1);
        EXPECT_FALSE(p.view()->transform().isIdentity());
    }
    // Its set-up turned the status bar at once, animated.
    const auto& changes = ui::Application::shared().statusBarChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().what, "orientation");
    EXPECT_EQ(changes.front().value, 3);
    EXPECT_TRUE(changes.front().animated);
}

TEST_F(PlayerLayoutTest, EnteringAndLeavingFullScreen)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    run(1);
    AppDelegate& app = AppDelegate::sharedInstance();
    ui::Application& application = ui::Application::shared();
    ASSERT_EQ(p.screenStatus, 2);
    // Entering twice repeats every step, each carried by one 0.4-s animation.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        const size_t before = application.statusBarChanges().size();
        p.scaleBtnClicked("");
        EXPECT_EQ(p.screenStatus, 1);
        EXPECT_EQ(app.lastScreenStatus(), 1);
        EXPECT_EQ(p.view()->transform(), ui::Transform::rotation(std::numbers::pi / 2));
        ASSERT_GT(application.statusBarChanges().size(), before);
        const auto& turn = application.statusBarChanges()[before];
        EXPECT_EQ(turn.what, "orientation");
        EXPECT_EQ(turn.value, 3);
        EXPECT_TRUE(turn.animated);
        EXPECT_EQ(p.playerView->lastAnimation("bounds")->duration, 0.4) << "the inner layout takes the outer time";
        // The first-use picture: offered on the first entry only.
        EXPECT_TRUE(fnd::UserDefaults::standard().boolValue("kShowProgressPromt"));
        ui::View* prompt = p.playerView->viewWithTag(1234);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->isHidden(), round == 1);
        run(1);
    }
    // Back to portrait: the hint only after full screen, an exact identity.
    const size_t before = application.statusBarChanges().size();
    p.scaleBtnClicked("normal");
    EXPECT_EQ(p.screenStatus, 2);
    EXPECT_EQ(app.lastScreenStatus(), 2);
    EXPECT_TRUE(p.view()->transform().isIdentity());
    EXPECT_EQ(application.statusBarChanges()[before].value, 1);
    EXPECT_TRUE(application.statusBarChanges()[before].animated);
    EXPECT_EQ(p.playerView->lastAnimation("bounds")->duration, 0.4);
    EXPECT_TRUE(fnd::UserDefaults::standard().boolValue("kShowVolumnPromt")) << "the portrait picture offered";
    EXPECT_FALSE(p.playerView->viewWithTag(1234)->isHidden());
    fnd::UserDefaults::standard().setBool("kShowVolumnPromt", false);
    p.scaleBtnClicked("normal");
    EXPECT_FALSE(fnd::UserDefaults::standard().boolValue("kShowVolumnPromt"))
        << "the remembered layout was portrait: no picture offered";
}

TEST_F(PlayerLayoutTest, FullScreenTitleBarFollowsWhatThePlayHas)
{
    struct Case {
        const char* name;
        int type;
        bool episodes, highlights, pindao, streams;
        double labelWidth, labelX; // 568 screen, 7.0
        bool xuanji, hot, tuijianInPindaoPlace, malv;
    } cases[] = {
        {"set with both lists", 0, true, true, true, false, 309, 92, true, true, false, false},
        {"set without highlights", 0, true, false, true, false, 370, 92, true, false, false, false},
        {"set without episodes", 0, false, true, true, false, 309, 92, false, true, false, false},
        {"live without channel list", 1, false, false, false, true, 300, 127, false, false, true, true},
        {"time-shift without channel list", 4, false, false, false, false, 300, 127, false, false, true, false},
        {"live with channel list", 1, false, false, true, true, 300, 127, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegate::sharedInstance().setLastScreenStatus(1);
        newWindow();
        PlayerModelPtr m = record(c.type);
        if (c.episodes)
            m->dianboSets.push_back(std::make_shared<DianboSetModel>());
        if (c.highlights)
            m->dianboJingxuanDatas.push_back(std::make_shared<DianboSetModel>());
        if (!c.pindao)
            m->pindaoUrl.clear();
        PlayerViewController& p = openPlayer(m);
        if (c.streams) {
            m->streamsDict[kPlayerStreamHigh] = "http://127.0.0.1:9/high.m3u8";
            p.changeFrame(false);
        }
        EXPECT_EQ(p.titleLabel->frame().width(), c.labelWidth);
        EXPECT_EQ(p.titleLabel->frame().x(), c.labelX);
        if (c.type == kPlayTypeDianbo) {
            EXPECT_EQ(!p.dianboXuanjiBtn->isHidden(), c.xuanji);
            EXPECT_EQ(!p.dianboTitleHotBtn->isHidden(), c.hot);
            EXPECT_EQ(p.dianboXuanjiBtn->frame(), ui::Rect(570 - 59, 13.5, 53, 22));
            EXPECT_EQ(p.dianboTitleHotBtn->frame(), ui::Rect(570 - 118, 13.5, 53, 22));
        } else {
            EXPECT_EQ(p.zhiboTitlePindaoBtn->isHidden(), c.tuijianInPindaoPlace);
            if (c.tuijianInPindaoPlace)
                EXPECT_EQ(p.zhiboTitleTuijianBtn->frame(), p.zhiboTitlePindaoBtn->frame());
        }
        EXPECT_EQ(!p.malvBtn->isHidden(), c.malv) << "the stream menu needs streams";
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerLayoutTest, ASingleVideoKeepsItsTitleAndLengthWhenTheOpenerLaysItOutLate)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeVideo));
    // The play data named the video at 0.3 s; the slide-in's layout at 0.6 s.
    run(0.6);
    p.changeFrame(false);
    EXPECT_EQ(p.titleLabel->text(), "单个视频");
    EXPECT_EQ(p.totalTimeLabel->text(), "/12:34");
}

TEST_F(PlayerLayoutTest, TheStatusBarWishReachesThePlatform)
{
    for (const char* version : {"6.1", "7.0", "10.0"}) {
        SCOPED_TRACE(version);
        configureDevice(version, 568, 2);
        // The tab frame is the window's root; before 7 the application is
        // told, from 7 on the root is asked and answers with the wish.
        m_window->setRootViewController(std::make_shared<IPhoneMainViewController>());
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        ui::Application::shared().setStatusBarHidden(false);
        p.hideStatusBar(true);
        EXPECT_TRUE(STATUSBAR_HIDDEN.load());
        EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
        p.hideStatusBar(false);
        EXPECT_FALSE(STATUSBAR_HIDDEN.load());
        EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerLayoutTest, TheRulersZoomButtonsShowOnlyWithTheTimeShiftBar)
{
    struct Case {
        int type;
        bool bar;
        bool zoom;
    } cases[] = {{1, true, true}, {4, true, true}, {2, true, false}, {1, false, false}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " bar " << c.bar);
        AppDelegate::sharedInstance().setLastScreenStatus(1);
        newWindow();
        // ch02 does not allow time-shift; a live set-up of ch01 builds the bar.
        PlayerViewController& p = openPlayer(record(c.type, c.bar ? "ch01" : "ch02"));
        if (c.bar && !p.TSView) {
            p.TSView = std::make_shared<TimeShiftedView>(ui::Rect(0, 0, 568, 70));
            p.controlView->addSubview(p.TSView);
        }
        p.changeFrame(false);
        EXPECT_EQ(!p.fangdaBtn->isHidden(), c.zoom);
        EXPECT_EQ(!p.suoxiaoBtn->isHidden(), c.zoom);
        if (c.bar)
            EXPECT_EQ(p.TSView->isHidden(), c.type == kPlayTypeBackWatch) << "a replay shows the seek bar instead";
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerLayoutTest, OnlyA640By1136ModeIsAFourInchScreen)
{
    struct Case {
        double height, scale;
        ui::Rect root;
    } cases[] = {{568, 2, {-248, 0, 568, 568}}, {568, 1, {-160, 0, 568, 480}}, {568, 3, {-160, 0, 568, 480}},
                 {480, 2, {-160, 0, 480, 480}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << "@" << c.scale);
        configureDevice("7.0", c.height, c.scale);
        AppDelegate::sharedInstance().setLastScreenStatus(1);
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        EXPECT_EQ(p.view()->frame(), c.root);
        EXPECT_EQ(PlayerViewController::isFourInchScreen(), c.height == 568 && c.scale == 2);
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerLayoutTest, TheScaleButtonEntersFullScreenAndEveryLayoutResetsThePosition)
{
    PlayerModelPtr m = record(kPlayTypeDianbo);
    PlayerViewController& p = openPlayer(m);
    run(1);
    p.showPlayControl();
    m_window->tap(onScreen(*p.scaleBtn).center());
    EXPECT_EQ(p.screenStatus, 1);
    EXPECT_EQ(AppDelegate::sharedInstance().lastScreenStatus(), 1);
    p.curTimeLabel->setText("12:00");
    p.changeFrame(false);
    EXPECT_EQ(p.curTimeLabel->text(), "00:00");
    EXPECT_EQ(p.curTimeLabel->textColor(), ui::Color(AppUtily::hex2RGB("#009ce5")));
}
