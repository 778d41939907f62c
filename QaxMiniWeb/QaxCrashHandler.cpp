#include "QaxCrashHandler.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "QaxSettings.h"

enum { MAX_FRAMES = 10 };

void PellucorSegvHandler(int sig)
{
    signal(sig, SIG_DFL);
    void* frames[MAX_FRAMES];
    int n = backtrace(frames, MAX_FRAMES);
    char** symbols = backtrace_symbols(frames, n);
    fprintf(stderr, "pellucor received SIGSEGV! Stack trace:\n");
    for (int i = 0; i < n; ++i)
        fprintf(stderr, "%d %s \n", i, symbols ? symbols[i] : "?");
    fflush(stderr);
    // No exit handlers: the process is in an unknown state.
    _exit(1);
}

int QaxInstallCrashHandler()
{
    if (QaxSettings::GetInt("crash_handler") == 0)
        return 0;
    // The first backtrace loads its unwinder; do that now, not inside a crash.
    void* warm[1];
    backtrace(warm, 1);
    signal(SIGSEGV, PellucorSegvHandler);
    signal(SIGABRT, PellucorSegvHandler);
    return 1;
}
