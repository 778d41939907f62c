// The application's JSON service. Not built yet.
#include <cstdio>

#include "SimRoles.h"

const char* g_SimJsonUsage = "(not built yet) the application's JSON service";

int SimJsonMain(int argc, char** argv)
{
    fprintf(stderr, "qiro-sim json: not built yet\n");
    return 2;
}
