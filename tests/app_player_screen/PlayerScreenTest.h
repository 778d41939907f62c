#pragma once
// The player screen under test: a fresh application root with the built
// bundle, the main loop on a virtual clock, a chosen screen and system
// version, the application's window, the server clock at a fixed time and
// the "zh-CN" string table. openPlayer presents a player the way the play
// entry does (view on the window, remembered layout restored). Pictures go
// to test-artefacts/app_player_screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include "AppDelegate.h"
#include "AppScreenSupport.h"
#include "Beacon.h"
#include "RestrictModel.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "UITimer.h"
#include "UIView_HitTest.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "media/MusicPlayer.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

inline std::ostream& operator<<(std::ostream& os, const ui::Rect& r)
{
    return os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

// The engine's part: every function answers at once and its commands are
// kept (the driver's on its start thread, the beacon's on the main loop).
class EngineRecorder {
public:
    static EngineRecorder& shared()
    {
        static auto* e = new EngineRecorder();
        return *e;
    }
    static P2PEngineFunctions functions()
    {
        P2PEngineFunctions f;
        f.MiniWebStop = [] {};
        f.SetMiniWebWorkPath = [](const char*, const char*, const char*) {};
        f.MiniWebStart = [](const char*) { return 0; };
        f.GetMiniWebRunState = [] { return 1; };
        f.GetMiniWebPort = [] { return 8090; };
        f.GetP2PState = [](const char* cmd, int len) { return shared().note(std::string(cmd, (size_t)len)); };
        return f;
    }
    int note(const std::string& command)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_commands.push_back(command);
        return 404;
    }
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_commands;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_commands.clear();
        answers.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;

public:
    std::vector<int> answers; // the beacon's commands' answers (main loop)
};

class PlayerScreenTest : public ::testing::Test {
protected:
    // The server's now: 2026-12-16 10:00:00 on the service's wall clock
    // (02:00 UTC read in the device's zone, Asia/Shanghai).
    static constexpr const char* kServerDate = "Wed, 16 Dec 2026 02:00:00 GMT";

    // Tests with a real engine run on the real clock.
    virtual bool onRealClock() const { return false; }

    void SetUp() override
    {
        if (onRealClock())
            fnd::setClock(std::make_shared<fnd::RealClock>());
        else
            m_clock = &fnd::useVirtualClock();
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().reset();
        configureDevice("7.0", 568, 2);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        media::MusicPlayer::applicationMusicPlayer().resetForTesting();
        StringManager::sharedLanguageManager().setLanguage(0);
        UITimer::setNowDateFromHTPPResponse(kServerDate);
        AppDelegate::sharedInstance().setIsPlaying(false);
        AppDelegate::sharedInstance().setLastScreenStatus(0);
        AppDelegate::sharedInstance().setIsPlayOrderAlertShow(false);
        if (!onRealClock())
            AppDelegate::setEngineFunctions(EngineRecorder::functions());
        EngineRecorder::shared().clear();
        Beacon::setSender([this](const char* bytes, int length) {
            int answer = onRealClock() ? Beacon::engineSend(bytes, length) : 404;
            EngineRecorder::shared().note(std::string(bytes, (size_t)length));
            EngineRecorder::shared().answers.push_back(answer);
            return answer;
        });
        restrictions();
        newWindow();
    }

    // The viewer's area, and the channels' rules: ch01 may be time-shifted,
    // ch02 may not; both start through the engine.
    static void restrictions()
    {
        fnd::UserDefaults::standard().setText(kRestrictIPArea, "北京|北京|NULL|NULL");
        RestrictModel::parserRestrict(*fnd::Json::parse(
            R"({"channel_info":[{"channel":"ch01","lb":1,"lb_area":["NULL|NULL|NULL|NULL"]},{"channel":"ch02"}]})"));
    }

    void TearDown() override
    {
        if (m_player)
            m_player->cancelAllDelayed();
        AppDelegate::sharedInstance().StopPlaying();
        Beacon::setSender(nullptr);
        AppDelegate::sharedInstance().setPlayViewController(nullptr);
        AppDelegate::sharedInstance().setWindow(nullptr);
        m_player.reset();
        m_window.reset();
        UITimer::reset();
    }

    // The device before a player is made: system version, screen height in
    // points (width 320) and scale.
    void configureDevice(const std::string& version, double height, double scale)
    {
        qtest::configureScreen(version, height, scale);
        if (m_window)
            newWindow();
    }

    void newWindow() { m_window = qtest::applicationWindow(); }

    // A record of a play type, with what that type's openers fill.
    // channel: "ch01" (time-shift allowed) or "ch02".
    static PlayerModelPtr record(int playType, const std::string& channel = "ch01")
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = playType;
        m->allowTS = channel == "ch01";
        m->channelId = channel;
        m->p2pUrl = "cctv-qiro";
        m->zhiboTitle = "测试频道一";
        m->pindaoUrl = "http://127.0.0.1:9/json/zhibo/list/weishi.json";
        if (playType == kPlayTypeVideo) {
            m->videoModel = std::make_shared<VideoModel>();
            m->videoModel->vid = "v1";
            m->videoModel->title = "单个视频";
            m->videoModel->totalDuration = 754;
        }
        return m;
    }

    // Presents a player as the play entry does: its view on the window,
    // then the remembered layout (a single video always in full screen).
    PlayerViewController& openPlayer(PlayerModelPtr model)
    {
        AppDelegate& app = AppDelegate::sharedInstance();
        ui::Application& application = ui::Application::shared();
        m_player = std::make_shared<PlayerViewController>(model);
        app.setPlayViewController(m_player);
        app.setIsPlaying(true);
        m_window->addSubview(m_player->view());
        PlayerViewController& p = *m_player;
        int status = app.lastScreenStatus();
        if (model->playType == kPlayTypeVideo) {
            application.setStatusBarOrientation(ui::OrientationLandscapeRight, true);
            p.view()->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
            p.setScreenStatus(1);
            p.changeFrame(false);
            app.setLastScreenStatus(1);
            return p;
        }
        if (status == 1) {
            application.setStatusBarOrientation(ui::OrientationLandscapeRight, false);
            p.view()->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
        } else if (status == 0) {
            status = 2;
        }
        p.setScreenStatus(status);
        p.controlView->setHidden(true);
        p.changeFrame(false);
        if (status == 1)
            p.titleLeftBtn->setHidden(true);
        app.setLastScreenStatus(status);
        return p;
    }

    PlayerViewController& player() { return *m_player; }

    void run(double seconds) { m_loop.runFor(seconds); }
    double now() const { return fnd::currentClock().monotonic(); }

    // Where a view is on the screen (window points).
    static ui::Rect onScreen(const ui::View& v) { return v.convertRect(v.bounds(), nullptr); }

    static std::string artefact(const std::string& name) { return qtest::artefactPath("app_player_screen", name); }

    // The window drawn at the screen's scale and written for a person; a
    // full-screen player is written turned to landscape, as it is seen. The
    // window's picture is returned.
    ui::Image picture(const std::string& file)
    {
        ui::Image img = ui::render(*m_window);
        ui::Image out = img;
        if (m_player && m_player->screenStatus == PlayerViewController::kScreenFull) {
            const ui::Rect w = m_window->bounds();
            ui::View landscape(ui::Rect(0, 0, w.height(), w.width()));
            auto turned = std::make_shared<ui::ImageView>(img);
            turned->setFrame(w);
            turned->setCenter(ui::Point(w.height() / 2, w.width() / 2));
            turned->setTransform(ui::Transform::rotation(-std::numbers::pi / 2));
            landscape.addSubview(turned);
            out = ui::render(landscape, img.scale());
        }
        EXPECT_TRUE(out.writePng(artefact(file))) << file;
        return img;
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr; // null on the real clock
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<PlayerViewController> m_player;
};
