// qiro-sim live SUBCOMMAND [ARGS]: the live side of the simulator.
#include <cstdio>
#include <cstring>

#include "SimLiveJobs.h"
#include "SimRoles.h"

const char* g_SimLiveUsage =
    "cmdserver [--addr IP] [--port P] [--key HEX | --key-len N] [--channel ID=DIR ...] [tracker options]: "
    "command server (key exchange, scrambled commands, hole-punching middleman; with channels, their tracker)";

namespace {

struct stSimLiveCmd {
    const char* pName;
    const char* const* ppUsage;
    int (*pMain)(int argc, char** argv);
};

const stSimLiveCmd g_Cmds[] = {
    {"cmdserver", &simlive::g_SimCmdServerUsage, simlive::SimCmdServerMain},
};

void Usage(FILE* out)
{
    fprintf(out, "usage: qiro-sim live SUBCOMMAND [ARGS]\n");
    for (const stSimLiveCmd& c : g_Cmds)
        fprintf(out, "  %s\n", *c.ppUsage);
}

} // namespace

int SimLiveMain(int argc, char** argv)
{
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const stSimLiveCmd& c : g_Cmds)
        if (strcmp(argv[1], c.pName) == 0)
            return c.pMain(argc - 1, argv + 1);
    fprintf(stderr, "qiro-sim live: unknown sub-command \"%s\"\n", argv[1]);
    Usage(stderr);
    return 2;
}
