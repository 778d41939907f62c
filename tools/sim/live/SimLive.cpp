// The live side of the simulator. Not built yet.
#include <cstdio>

#include "SimRoles.h"

const char* g_SimLiveUsage = "(not built yet) command server, block sources and peers";

int SimLiveMain(int argc, char** argv)
{
    fprintf(stderr, "qiro-sim live: not built yet\n");
    return 2;
}
