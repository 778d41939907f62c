// scripts/apt-wait, as scripts/setup runs apt-get through it: a stand-in
// apt-get that reports the package manager's lock held for a number of
// calls, then does what it is told.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "QiroShell.h"

namespace {

std::string TempDir()
{
    std::string d = std::string(QIRO_BINARY_DIR) + "/apt_wait_" + std::to_string(getpid());
    qirotest::Shell("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// A stand-in apt-get: while fewer than `busy` calls were made (-1: for
// ever) it fails as apt does when another install holds the lock; then it
// answers `rc` with `message` on standard error. Every call is counted.
std::string StandIn(const std::string& dir, int busy, int rc, const std::string& message)
{
    std::string path = dir + "/apt-get";
    std::ofstream f(path);
    f << "#!/usr/bin/env bash\n"
      << "n=$(cat '" << dir << "/calls' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" << dir << "/calls'\n"
      << "echo \"$*\" >> '" << dir << "/args'\n"
      << "if [ " << busy << " -lt 0 ] || [ $n -le " << busy << " ]; then\n"
      << "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)' >&2\n"
      << "  echo 'E: Unable to lock directory /var/lib/apt/lists/' >&2\n"
      << "  exit 100\n"
      << "fi\n"
      << "echo '" << message << "' >&2\n"
      << "exit " << rc << "\n";
    f.close();
    qirotest::Shell("chmod +x '" + path + "'");
    return path;
}

TEST(AptWait, WaitsWhileAnotherInstallHoldsTheLockAndNoLonger)
{
    struct {
        const char* name;
        int busy;        // calls that meet the lock held (-1: all)
        int rc;          // what the call after them answers
        const char* message;
        int expectRc;
        int expectCalls; // -1: more than one
        int boundSecs;   // the wait's bound (whole seconds, so at least 2 for a few tries)
    } cases[] = {
        {"lock free", 0, 0, "done", 0, 1, 600},
        {"lock held for two tries", 2, 0, "done", 0, 3, 600},
        {"another failure is not waited for", 0, 100, "E: Unable to locate package nosuch", 100, 1, 600},
        {"held after the lock freed: its own failure", 1, 100, "E: Unable to locate package nosuch", 100, 2, 600},
        {"lock never freed: gives up within its bound", -1, 0, "", 100, -1, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = TempDir();
        std::string apt = StandIn(dir, c.busy, c.rc, c.message);
        int st = -1;
        std::string out = qirotest::Shell("QIRO_APT_GET='" + apt + "' QIRO_APT_LOCK_PAUSE=0.05 QIRO_APT_LOCK_WAIT=" +
                                              std::to_string(c.boundSecs) + " " + std::string(QIRO_SOURCE_DIR) +
                                              "/scripts/apt-wait update -qq",
                                          &st);
        EXPECT_EQ(st, c.expectRc) << out;
        int calls = std::stoi(qirotest::Shell("cat '" + dir + "/calls'"));
        if (c.expectCalls > 0) {
            EXPECT_EQ(calls, c.expectCalls) << out;
        } else {
            EXPECT_GT(calls, 1) << out;
        }
        // apt's own wait for the dpkg lock is asked for; the arguments pass.
        EXPECT_NE(qirotest::Shell("head -1 '" + dir + "/args'")
                      .find("-o DPkg::Lock::Timeout=" + std::to_string(c.boundSecs) + " update -qq"),
                  std::string::npos);
        if (c.message[0]) {
            EXPECT_NE(out.find(c.message), std::string::npos) << "apt's words reach the caller";
        }
        qirotest::Shell("rm -rf '" + dir + "'");
    }
}

} // namespace
