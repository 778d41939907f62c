// scripts/run, the main job, with stand-ins for the simulator and the
// application: the programs it starts and how it starts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "QiroShell.h"

namespace {

void RunJobScript(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    f << "#!/usr/bin/env bash\n" << text;
    f.close();
    qirotest::Shell("chmod +x '" + path + "'");
}

} // namespace

// The JSON service of the main job makes the guide of each channel and day,
// so that the guide follows the real clock.
TEST(RunJob, TheServiceMakesItsGuideOnTheRealClock)
{
    std::string dir = std::string(QIRO_BINARY_DIR) + "/run_job_" + std::to_string(getpid());
    qirotest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/bin'");
    // Each role says it is ready the way the simulator does, then waits to
    // be stopped.
    RunJobScript(dir + "/qiro-sim", "echo \"$*\" >> '" + dir + "/sim-args'\n"
                                    "case \"$1 $2\" in\n"
                                    "  'live channel-id') echo 4242; exit 0 ;;\n"
                                    "  'live dataserver') echo READY; echo 'HOLD 1' ;;\n"
                                    "  'live '*) echo READY ;;\n"
                                    "  'json '*) echo 'qiro-sim json: listening on http://127.0.0.1:1' ;;\n"
                                    "esac\n"
                                    "exec sleep 60\n");
    // The application leaves a picture of its first screen.
    RunJobScript(dir + "/bin/qiro", "echo \"$*\" > '" + dir + "/qiro-args'\n"
                                    "while [ $# -gt 0 ]; do\n"
                                    "  [ \"$1\" = --screens ] && mkdir -p \"$2\" && : > \"$2/splash.png\"\n"
                                    "  shift\n"
                                    "done\n");
    int st = -1;
    std::string out = qirotest::Shell("QIRO_RUN_NET=127.36.1 QIRO_RUN_SIM='" + dir + "/qiro-sim' QIRO_RUN_SCREENS='" + dir +
                                          "/screens' '" + std::string(QIRO_SOURCE_DIR) + "/scripts/run' --build '" + dir +
                                          "' 2>&1",
                                      &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("run: done"), std::string::npos) << out;
    std::string json = qirotest::Shell("grep '^json ' '" + dir + "/sim-args'");
    EXPECT_NE(json.find("--host 127.36.1.20"), std::string::npos) << json;
    EXPECT_NE(json.find("--made-guide"), std::string::npos) << json;
    EXPECT_NE(qirotest::Shell("cat '" + dir + "/qiro-args'").find("--channel cctv-qiro"), std::string::npos);
    qirotest::Shell("rm -rf '" + dir + "'");
}
