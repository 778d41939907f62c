// qiro-sim live SUBCOMMAND [ARGS]: the live side of the simulator.
#include <cstdio>
#include <cstring>

#include "QaxCrc.h"
#include "SimLiveJobs.h"
#include "SimRoles.h"

const char* g_SimLiveUsage =
    "cmdserver | dataserver | source | channel-id  (qiro-sim live SUBCOMMAND --help): command server (key "
    "exchange, scrambled commands, hole-punching middleman; with channels, their tracker), data servers "
    "holding a channel's blocks, the channel's source, the number a channel name travels as";

namespace {

const char* g_ChannelIdUsage = "channel-id NAME: prints the channel number the engine asks the tracker for "
                               "(the checksum of the name), as --channel of cmdserver takes it";

// argv[0] is the sub-command's own name, so one NAME makes argc 2. A lone --help prints the usage
// to stdout and returns 0; a wrong count prints it to stderr and returns 2. The checksum covers
// the name's bytes without the terminating zero.
int ChannelIdMain(int argc, char** argv)
{
    if (argc != 2 || strcmp(argv[1], "--help") == 0) {
        fprintf(argc == 2 ? stdout : stderr, "usage: qiro-sim live %s\n", g_ChannelIdUsage);
        return argc == 2 ? 0 : 2;
    }
    printf("%u\n", GetCRC32(reinterpret_cast<const unsigned char*>(argv[1]), (unsigned)strlen(argv[1])));
    return 0;
}

// ppUsage holds the address of a usage variable, not its text, so building the table does not read
// pointers defined in other source files before they are needed.
struct stSimLiveCmd {
    const char* pName;
    const char* const* ppUsage;
    int (*pMain)(int argc, char** argv);
};

const stSimLiveCmd g_Cmds[] = {
    {"cmdserver", &simlive::g_SimCmdServerUsage, simlive::SimCmdServerMain},
    {"dataserver", &simlive::g_SimDataServerUsage, simlive::SimDataServerMain},
    {"source", &simlive::g_SimLiveSourceUsage, simlive::SimLiveSourceMain},
    {"channel-id", &g_ChannelIdUsage, ChannelIdMain},
};

void Usage(FILE* out)
{
    fprintf(out, "usage: qiro-sim live SUBCOMMAND [ARGS]\n");
    for (const stSimLiveCmd& c : g_Cmds)
        fprintf(out, "  %s\n", *c.ppUsage);
}

} // namespace

// Drops the first argument before handing over: argc 3 with channel-id and a name reaches
// ChannelIdMain as argc 2 with channel-id in argv[0]. The sub-command's return value is passed on;
// a missing or unknown one gives 2 with the usage on stderr.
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
