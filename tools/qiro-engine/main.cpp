// The engine on its own. For now it reports its version through the
// engine's log.
#include <cstring>

#include "QaxTools.h"

static const char* kVersion = "0.1.0";

int main(int argc, char** argv)
{
    bool version = argc < 2 || strcmp(argv[1], "--version") == 0;
    if (!version) {
        qPrint("usage: qiro-engine --version\n");
        return 2;
    }
    GetTimeUS(); // fixes the clock origin
    LogPrint("Qiro engine %s, clock at %llu ms\n", kVersion, (unsigned long long)GetTimeMS());
    return 0;
}
