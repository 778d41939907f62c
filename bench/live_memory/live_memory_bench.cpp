// Resident memory of the application while it plays the main job's live
// channel (scripts/run on the programs of this tree: the simulator's
// tracker, data servers and live source, the JSON service, then qiro with
// its engine, which opens the channel from the live tab and plays it).
// Prints qiro's resident memory (its engine included) at 1 and 3 minutes
// of its life, and at 10 with --ten, then 1 and 3 minutes after a browser
// (headless Chromium, bench/screen_pictures/screen_browser.js) began to
// watch the phone's screen, each beside the goal of at most 120 MiB that
// stays flat; with each figure what holds it (/proc/PID/smaps_rollup:
// anonymous memory, mapped files) and the number of threads.
//   live_memory_bench [--ten] [--net 127.A.B]
// The run's addresses are 127.25.47.x unless --net moves them (two runs on
// one machine need two nets). Asserts nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../support/BenchProc.h"
#include "QiroChildProc.h"

namespace {

constexpr double kGoalMiB = 120;

// A field of a /proc "Name:   1234 kB" file, in MiB.
double KbField(const std::string& text, const char* name)
{
    size_t p = text.find(std::string("\n") + name + ":");
    if (p == std::string::npos && text.compare(0, strlen(name) + 1, std::string(name) + ":") == 0)
        p = 0;
    else if (p != std::string::npos)
        p++;
    if (p == std::string::npos)
        return 0;
    return atof(text.c_str() + p + strlen(name) + 1) / 1024.0;
}

// The descendant of root whose command is name; -1 when there is none yet.
pid_t FindDescendant(pid_t root, const std::string& name)
{
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : qbench::ChildrenOf(p)) {
            std::string comm = qbench::ProcFile(c, "comm");
            if (comm == name + "\n")
                return c;
            todo.push_back(c);
        }
    }
    return -1;
}

// Seconds since the process started.
double AgeSeconds(pid_t pid)
{
    std::vector<std::string> f = qbench::StatFields(pid);
    if (f.size() < 20)
        return -1;
    double started = atof(f[19].c_str()) / (double)sysconf(_SC_CLK_TCK);
    std::ifstream up("/proc/uptime");
    double now = -1;
    up >> now;
    return now < 0 ? -1 : now - started;
}

struct stSample {
    double minutes = 0;
    double rss = 0;
};

stSample Sample(pid_t pid, double minutes)
{
    std::string status = qbench::ProcFile(pid, "status");
    std::string roll = qbench::ProcFile(pid, "smaps_rollup");
    stSample s{minutes, KbField(status, "VmRSS")};
    double anon = KbField(roll, "Anonymous");
    printf("live_memory: at %2.0f min qiro holds %.1f MiB resident: %.1f anonymous (heap, stacks, pictures), "
           "%.1f of mapped files; peak so far %.1f; %d threads\n",
           minutes, s.rss, anon, s.rss - anon, KbField(status, "VmHWM"),
           atoi(status.c_str() + (status.find("Threads:") == std::string::npos ? 0 : status.find("Threads:") + 8)));
    fflush(stdout);
    return s;
}

// Passes on qiro's lines until it is that many seconds old; false when it
// ended before.
bool WaitUntilAge(qirotest::CChildProc& run, pid_t qiro, double seconds)
{
    for (;;) {
        for (const std::string& l : run.Available())
            if (l.find("qiro: ") != std::string::npos && l.find("has played") == std::string::npos)
                printf("  %s\n", l.c_str());
        double age = AgeSeconds(qiro);
        if (age < 0) {
            fprintf(stderr, "live_memory: qiro ended before %.1f min\n", seconds / 60);
            return false;
        }
        if (age >= seconds)
            return true;
        usleep(500000);
    }
}

// The figures of a stretch, minutes counted from its start (from).
void PrintLine(const char* what, const std::vector<stSample>& samples, double from)
{
    printf("live_memory: resident memory of qiro %s at", what);
    for (size_t i = 0; i < samples.size(); i++)
        printf("%s %.0f", i ? " /" : "", samples[i].minutes - from);
    printf(" min%s:", from > 0 ? " of watching" : "");
    for (size_t i = 0; i < samples.size(); i++)
        printf("%s %.1f", i ? " /" : "", samples[i].rss);
    double growth = samples.back().rss - samples.front().rss;
    double most = 0;
    for (const stSample& x : samples)
        most = std::max(most, x.rss);
    printf(" MiB (goal: at most %.0f, flat: highest %s); %+.1f MiB from the first to the last\n", kGoalMiB,
           most <= kGoalMiB ? "met" : "NOT MET", growth);
}

} // namespace

int main(int argc, char** argv)
{
    bool ten = false;
    std::string net = "127.25.47";
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--ten"))
            ten = true;
        else if (!strcmp(argv[i], "--net") && i + 1 < argc)
            net = argv[++i];
        else {
            fprintf(stderr, "usage: live_memory_bench [--ten] [--net 127.A.B]\n");
            return 2;
        }
    }
    std::string screens = std::string(QIRO_BINARY_DIR) + "/live_memory_screens";
    setenv("QIRO_RUN_NET", net.c_str(), 1);
    setenv("QIRO_RUN_SCREEN", (net + ".9:8172").c_str(), 1);
    setenv("QIRO_RUN_SCREENS", screens.c_str(), 1);
    std::vector<double> at = {1, 3};
    if (ten)
        at.push_back(10);
    printf("live_memory: the main job on %s.x with the programs of %s; qiro's resident memory at", net.c_str(),
           QIRO_BINARY_DIR);
    for (double m : at)
        printf(" %.0f", m);
    printf(" min of its life (goal: at most %.0f MiB, flat)\n", kGoalMiB);
    fflush(stdout);

    qirotest::stChildStop stop;
    stop.nTeardownMs = 30000;
    stop.nTermAfterMs = 0;
    qirotest::CChildProc run({"/bin/bash", std::string(QIRO_SOURCE_DIR) + "/scripts/run", "--build", QIRO_BINARY_DIR},
                             stop);
    if (!run.Running()) {
        fprintf(stderr, "live_memory: scripts/run did not start\n");
        return 1;
    }
    // Up to the player's first play (the channel's first block takes about
    // 20 s, the launch and the tap some more).
    bool playing = false;
    uint64_t until = qirotest::NowMs() + 400000;
    while (!playing && qirotest::NowMs() < until) {
        std::string l = run.ReadLine(1000);
        if (l.empty())
            continue;
        if (l.find("qiro:") != std::string::npos || l.find("run:") == 0)
            printf("  %s\n", l.c_str());
        playing = l.find("the movie player plays") != std::string::npos;
    }
    pid_t qiro = playing ? FindDescendant(run.Pid(), "qiro") : -1;
    if (qiro < 0) {
        fprintf(stderr, "live_memory: the channel did not play\n");
        return 1;
    }
    fflush(stdout);
    std::vector<stSample> samples;
    for (double m : at) {
        if (!WaitUntilAge(run, qiro, m * 60))
            return 1;
        samples.push_back(Sample(qiro, m));
    }
    // A browser watches the phone's screen from now on.
    const double watchFrom = AgeSeconds(qiro) / 60;
    qirotest::CChildProc browser({"/usr/bin/env", "node",
                                  std::string(QIRO_SOURCE_DIR) + "/bench/screen_pictures/screen_browser.js", "hold",
                                  "http://" + net + ".9:8172/", "600"},
                                 {20000, 0});
    const bool watching = !browser.WaitFor("watching ", 120000).empty();
    if (!watching)
        fprintf(stderr, "live_memory: the browser did not show the screen\n");
    std::vector<stSample> watched;
    for (double m : {1.0, 3.0}) {
        if (!watching)
            break;
        if (!WaitUntilAge(run, qiro, (watchFrom + m) * 60))
            return 1;
        watched.push_back(Sample(qiro, watchFrom + m));
    }
    browser.Stop(20000);
    PrintLine("playing the live channel", samples, 0);
    if (!watched.empty())
        PrintLine("playing it with a browser watching the screen", watched, watchFrom);
    return 0;
}
