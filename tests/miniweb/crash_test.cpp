// The crash report: with the setting on, a SIGSEGV or SIGABRT after the
// server started prints the stack trace and ends with status 1; with it
// off (as every other test runs) the signals are left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "CQaxMiniWeb.h"
#include "QaxSettings.h"
#include "TestPrivateNet.h"

namespace {

void StartAndRaise(const char* setting, int sig)
{
    QaxSettings::Set("crash_handler", setting);
    CQaxMiniWeb* server = new CQaxMiniWeb();
    if (server->Create(8090, "/nonexistent-root") != 0)
        _exit(3);
    raise(sig);
    _exit(4);
}

bool NotTheHandlersExit(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

} // namespace

TEST(MiniWebCrash, HandlerReportsAndExitsWithOne)
{
    if (!QiroPrivateLoopback())
        GTEST_SKIP() << "needs root for a private network namespace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGSEGV, SIGABRT}) {
        EXPECT_EXIT(StartAndRaise("1", sig), ::testing::ExitedWithCode(1),
                    "pellucor received SIGSEGV! Stack trace:\n0 .* \n");
    }
}

TEST(MiniWebCrash, SettingOffLeavesTheSignalsAlone)
{
    if (!QiroPrivateLoopback())
        GTEST_SKIP() << "needs root for a private network namespace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartAndRaise("0", SIGABRT), NotTheHandlersExit, "");
}
