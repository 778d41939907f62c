#pragma once
// What the program does around the application as it runs unattended:
// it follows the launch and says each step as it happens (engine,
// configuration, tab frame, launch ad, start-up documents, alerts), draws a
// picture of each screen it passes, opens the live channel once the launch
// ad has gone (a tap on it in the live tab; through the player entry when
// the live tab does not list it), follows the movie player until
// it plays (saying how long after the tap its first picture showed), and
// can end the process once the channel has played long enough or give up
// after a deadline. Main loop, real clock.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "foundation/RunLoop.h"

struct MainJobOptions {
    std::string screensDir;  // where the pictures go
    std::string channel;     // the channel's peer-to-peer code; "" opens none
    std::string title;       // its name on the player
    double playSeconds = 0;  // end once it played this long; 0: run on
    double deadline = 0;     // give up after this long; 0: never
    FILE* out = stdout;      // where the steps are said
    std::string screenUrl;   // where a browser shows the phone's screen; "" none
};

class MainJob {
public:
    explicit MainJob(MainJobOptions options);
    ~MainJob();
    MainJob(const MainJob&) = delete;
    MainJob& operator=(const MainJob&) = delete;

    // Right after the launch: the splash picture and the 0.1-s watch.
    void start();
    // The process's exit status once the loop stopped (0 until a failure).
    int exitCode() const { return m_exitCode; }
    // Ends the run with a status (saying why, when given); the main loop
    // stops.
    void finish(int code, const std::string& why = "");

private:
    void tick();
    void watchAlerts();
    void watchLaunch();
    void watchPlayer();
    void tapped();
    void noteFirstPicture();
    void openChannel();
    bool tapChannelInLiveTab();
    void fail(const std::string& why);
    void say(const std::string& text);
    // Draws the window to <screensDir>/<name>.png and says where.
    void picture(const std::string& name);
    double now() const;

    MainJobOptions m_options;
    fnd::Timer m_timer;
    double m_started = 0;
    int m_exitCode = 0;
    bool m_finished = false;
    size_t m_alertsSeen = 0;
    std::set<std::string> m_said;
    double m_adSince = -1;
    bool m_launchAdGone = false;
    bool m_playAsked = false;
    double m_tabFrameSince = -1;
    std::string m_playlist;
    bool m_announced = false;
    double m_firstPosition = -1;
    double m_tappedAt = -1; // when the channel was opened
    fnd::Timer m_pictureWatch;
    double m_reportedAt = 0;
};
