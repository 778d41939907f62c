#pragma once
// The engine driver under test on the main loop's virtual clock, with a
// scripted engine in place of the real one: its six functions record every
// call (with the virtual time of each command) and answer what the test
// lined up. A live player stand-in is presented or not, and every
// "p2p_notification" and alert is recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "PlayerModel.h"
#include "PlayerViewController.h"
#include "TempRoot.h"
#include "TestWait.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Reachability.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "ui/AlertView.h"

// The engine as the driver sees it through the function table.
class ScriptedEngine {
public:
    struct Command {
        std::string text;
        double at; // virtual seconds
    };

    static ScriptedEngine& shared()
    {
        static auto* e = new ScriptedEngine();
        return *e;
    }

    static P2PEngineFunctions functions()
    {
        P2PEngineFunctions f;
        f.MiniWebStop = [] { shared().stop(); };
        f.SetMiniWebWorkPath = [](const char* w, const char* a, const char* t) {
            shared().note(std::string("SetMiniWebWorkPath ") + (w ? w : "null") + " " + (a ? a : "null") + " " +
                          (t ? t : "null"));
        };
        f.MiniWebStart = [](const char* addr) { return shared().start(addr ? addr : "null"); };
        f.GetMiniWebRunState = [] { return shared().runState(); };
        f.GetMiniWebPort = [] { return shared().port; };
        f.GetP2PState = [](const char* cmd, int len) { return shared().command(std::string(cmd, (size_t)len)); };
        return f;
    }

    // --- Script (set before the driver runs, or under lock()) ---
    std::deque<int> startResults; // one per start; then startDefault
    int startDefault = 0;
    std::optional<int> runStateAnswer; // else 1 after a successful start
    int port = 8090;
    std::deque<int> bufferStates; // answers of "GetBufferState:"; then bufferDefault
    int bufferDefault = 404;
    qtest::Gate* startGate = nullptr; // MiniWebStart waits here when set

    std::mutex& lock() { return m_lock; }

    // --- What happened ---
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    // Commands given to GetP2PState that begin with prefix.
    std::vector<Command> commands(const std::string& prefix = "") const
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<Command> out;
        for (const Command& c : m_commands)
            if (c.text.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    size_t count(const std::string& prefix) const { return commands(prefix).size(); }
    int starts() const { return m_starts.load(); }
    int startsReturned() const { return m_returned.load(); }
    int mostStartsAtOnce() const { return m_most.load(); }
    bool running() const { return m_running.load(); }

private:
    void note(const std::string& call)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(call);
    }
    void stop()
    {
        note("MiniWebStop");
        m_running = false;
    }
    int start(const std::string& addr)
    {
        note("MiniWebStart " + addr);
        ++m_starts;
        int inside = ++m_inside;
        for (int most = m_most.load(); inside > most && !m_most.compare_exchange_weak(most, inside);) {
        }
        qtest::Gate* gate;
        {
            std::lock_guard<std::mutex> g(m_lock);
            gate = startGate;
        }
        if (gate)
            gate->Wait();
        int rc;
        {
            std::lock_guard<std::mutex> g(m_lock);
            rc = startResults.empty() ? startDefault : startResults.front();
            if (!startResults.empty())
                startResults.pop_front();
        }
        m_running = rc == 0;
        --m_inside;
        ++m_returned;
        return rc;
    }
    int runState()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return runStateAnswer ? *runStateAnswer : (m_running ? 1 : 0);
    }
    int command(const std::string& text)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_commands.push_back({text, fnd::currentClock().monotonic()});
        if (!m_running)
            return 300;
        if (text.rfind("GetBufferState:", 0) == 0) {
            int s = bufferStates.empty() ? bufferDefault : bufferStates.front();
            if (!bufferStates.empty())
                bufferStates.pop_front();
            return s;
        }
        if (text.rfind("StopChannel:", 0) == 0)
            return 200;
        return 0;
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<Command> m_commands;
    std::atomic<int> m_starts{0}, m_returned{0}, m_inside{0}, m_most{0};
    std::atomic<bool> m_running{false};
};

// Every "p2p_notification": the address, or nullopt for a fall-back.
class P2PNotifications {
public:
    P2PNotifications()
    {
        fnd::NotificationCenter::defaultCenter().addObserver(this, kP2PNotification, [this](const fnd::Notification& n) {
            posts.push_back(AppDelegate::p2pNotificationUrl(n));
            onMain.push_back(fnd::RunLoop::main().isMainThread());
        });
    }
    ~P2PNotifications() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    size_t fallbacks() const
    {
        size_t n = 0;
        for (const auto& p : posts)
            n += !p.has_value();
        return n;
    }
    std::vector<std::optional<std::string>> posts;
    std::vector<bool> onMain;
};

// The alerts shown, as "title|message|buttons".
inline std::vector<std::string> alertTexts()
{
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::shownAlerts()) {
        std::string buttons;
        for (int i = 0; i < a->numberOfButtons(); i++)
            buttons += (i ? "," : "") + a->buttonTitleAtIndex(i);
        out.push_back(a->title + "|" + a->message + "|" + buttons);
    }
    return out;
}

// The main loop's clock now (virtual in these tests).
inline double now()
{
    return fnd::currentClock().monotonic();
}

inline constexpr const char* kDeviceWifi = "127.31.0.9";
inline constexpr const char* kDeviceCell = "127.31.0.10";

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock();
        AppDelegate::setEngineFunctions(ScriptedEngine::functions());
        fnd::Device::current().setInterfaceAddress("en0", kDeviceWifi);
        ui::AlertView::clearRecords();
    }
    void TearDown() override
    {
        app().StopPlaying();
        net::HttpClient::shared().shutdown();
    }

    static AppDelegate& app() { return AppDelegate::sharedInstance(); }
    static ScriptedEngine& engine() { return ScriptedEngine::shared(); }

    // A live player on the screen whose chosen stream is key.
    std::shared_ptr<PlayerViewController> present(const std::string& channel, const std::string& key = kPlayerStreamP2P)
    {
        auto model = std::make_shared<PlayerModel>();
        model->playType = kPlayTypeZhibo;
        model->p2pUrl = channel;
        model->defaultStreamKey = key;
        auto player = std::make_shared<PlayerViewController>(model);
        // What the player's set-up observes, without its view.
        player->addPlayerObservers();
        app().setPlayViewController(player);
        app().setIsPlaying(true);
        return player;
    }

    // Starts the engine and runs until the driver confirmed it.
    bool startEngine()
    {
        app().startWork();
        return m_loop.runUntil([] { return app().m_P2POK.load(); }, 60);
    }

    static std::vector<std::string> alerts() { return alertTexts(); }

    TempRoot m_root;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    P2PNotifications m_posts;
};
