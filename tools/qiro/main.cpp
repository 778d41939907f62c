// qiro: the application, headless. It starts up as the phone application
// does, against the configuration server and the live engine of the
// settings (the simulator by default), and runs until Ctrl-C. Around it the
// program says each step, draws each screen it passes to a picture, and
// opens a live channel from the live tab once the launch is done.
//
//   qiro [--settings FILE] [--set KEY=VALUE ...] [--home DIR] [--screens DIR]
//        [--wifi IP] [--channel CODE [--title TEXT]] [--play-seconds N]
//        [--deadline N] [--returning-viewer] [--short-screen] [--log FILE]
//        [--screen [ADDR:PORT]]
//
// --home: the application's data folder (documents, caches, preferences);
// --screens: where the pictures go; --wifi: the device's Wi-Fi address (a
// loopback alias), which the engine starts on; --channel: the live
// channel's peer-to-peer code; --play-seconds: end (status 0) once the
// channel has played that long; --deadline: end (status 1) when that has
// not happened after N seconds; --returning-viewer: the application ran on
// this device before (no first-run guide, which the program otherwise
// passes as a viewer would); --short-screen: a 320 x 480
// screen instead of 320 x 568; --log: everything else the process writes
// (the engine's and the application's own log lines) goes to FILE, the
// steps stay on the standard output; --screen: serve the phone's screen
// to a browser at ADDR:PORT (the screen_address setting when none is
// given; loopback unless screen_remote_clients names other browsers), where
// a person sees the screens and uses them with the mouse and keys.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "AppMain.h"
#include "AppScreens.h"
#include "AppUtily.h"
#include "HeapTrim.h"
#include "MainJob.h"
#include "PlayerViewController.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "screen/ScreenServer.h"
#include "ui/Application.h"
#include "ui/Render.h"

namespace {

int usage(const std::string& why)
{
    if (!why.empty())
        fprintf(stderr, "qiro: %s\n", why.c_str());
    fprintf(stderr,
            "usage: qiro [--settings FILE] [--set KEY=VALUE ...] [--home DIR] [--screens DIR] [--wifi IP]\n"
            "            [--channel CODE [--title TEXT]] [--play-seconds N] [--deadline N] [--returning-viewer]\n"
            "            [--short-screen] [--log FILE] [--screen [ADDR:PORT]]\n");
    return 2;
}

bool isLoopback(const std::string& ip)
{
    unsigned a, b, c, d;
    char tail;
    return sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
           d < 256;
}

bool number(const char* text, double* out)
{
    char* end = nullptr;
    double v = strtod(text, &end);
    if (!*text || *end || v < 0 || v > 1e6)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qiroheap::tuneForLongPlay();
    std::string err;
    if (fnd::Settings::takeArgs(&argc, argv, &err) != 0)
        return usage(err);
    MainJobOptions job;
    std::string home = "qiro-home", wifi, log;
    job.screensDir = "screens";
    bool returning = false, shortScreen = false, screen = false;
    std::string screenAddress;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage("");
            return 0;
        } else if (a == "--home" && more) {
            home = argv[++i];
        } else if (a == "--screens" && more) {
            job.screensDir = argv[++i];
        } else if (a == "--wifi" && more) {
            wifi = argv[++i];
            if (!isLoopback(wifi))
                return usage("--wifi must be a 127.x.y.z address");
        } else if (a == "--channel" && more) {
            job.channel = argv[++i];
        } else if (a == "--title" && more) {
            job.title = argv[++i];
        } else if (a == "--play-seconds" && more) {
            if (!number(argv[++i], &job.playSeconds))
                return usage("bad number for --play-seconds");
        } else if (a == "--deadline" && more) {
            if (!number(argv[++i], &job.deadline))
                return usage("bad number for --deadline");
        } else if (a == "--returning-viewer") {
            returning = true;
        } else if (a == "--log" && more) {
            log = argv[++i];
        } else if (a == "--short-screen") {
            shortScreen = true;
        } else if (a == "--screen") {
            screen = true;
            if (more && argv[i + 1][0] != '-')
                screenAddress = argv[++i];
        } else {
            return usage("unknown or incomplete argument " + a);
        }
    }
    if (!job.channel.empty() && !AppDelegate::isSendableChannelId(job.channel))
        return usage("--channel must not hold '&', '=', '?', '#', blanks or control characters");

    // Ctrl-C and SIGTERM stop the main loop; every other thread starts with
    // them blocked, and one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!log.empty()) {
        // The steps keep the standard output; every other line goes to the log.
        int steps = dup(STDOUT_FILENO);
        FILE* logFile = fopen(log.c_str(), "a");
        if (steps < 0 || !logFile)
            return usage("cannot write " + log);
        job.out = fdopen(steps, "w");
        fflush(stdout);
        dup2(fileno(logFile), STDOUT_FILENO);
        dup2(fileno(logFile), STDERR_FILENO);
        fclose(logFile);
        setvbuf(stdout, nullptr, _IOLBF, 0);
    }

    std::filesystem::create_directories(home);
    fnd::Paths::setRoot(std::filesystem::absolute(home).string());
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    fnd::Device::current().setTallScreen(!shortScreen);
    if (!wifi.empty())
        fnd::Device::current().setInterfaceAddress("en0", wifi);
    if (returning)
        AppUtily::isFirstRun(); // the first run's answer is taken: this launch is a later one

    // The phone's screen in a browser, before the application starts:
    // an address it cannot take ends the program first.
    std::unique_ptr<ui::ScreenServer> screenServer;
    if (screen) {
        ui::ScreenServer::Options o = ui::ScreenServer::Options::fromSettings();
        if (!screenAddress.empty())
            o.address = screenAddress;
        screenServer = std::make_unique<ui::ScreenServer>(o);
        std::string why;
        if (!screenServer->start(&why)) {
            fprintf(job.out, "qiro: the screen cannot be served: %s\n", why.c_str());
            return 1;
        }
        job.screenUrl = screenServer->url();
        fprintf(job.out, "qiro: the phone's screen in a browser: %s\n", job.screenUrl.c_str());
        fflush(job.out);
    }

    MainJob watch(job);
    std::thread([stopSignals, &watch] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        fnd::RunLoop::main().post([&watch] { watch.finish(0, "stopping"); });
    }).detach();

    ui::Application::shared().setTerminateHandler([&watch](int code) {
        watch.finish(code, "the application ends itself");
    });
    registerApplicationScreens();
    applicationMain();
    watch.start();
    // The pictures of the start (the screens' PNG files) are not drawn
    // again: their drawing surface goes with the heap's free memory.
    fnd::Timer trim = fnd::RunLoop::main().scheduleRepeating(qiroheap::kTrimSeconds, [] {
        ui::releaseIdlePictureMemory(qiroheap::kTrimSeconds);
        qiroheap::trimNow();
    });
    fnd::RunLoop::main().run();
    trim.invalidate();
    // Browsers are let go before the application's objects go.
    screenServer.reset();

    // Orderly end: the player's movie and the engine stop before the
    // process goes.
    AppDelegate& app = AppDelegate::sharedInstance();
    if (std::shared_ptr<PlayerViewController> player = app.playViewController())
        player->titleLeftBtnClicked("fromAppDelegate");
    app.setPlayViewController(nullptr);
    app.StopPlaying();
    net::HttpClient::shared().shutdown();
    return watch.exitCode();
}
