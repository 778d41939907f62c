// qiro-sim: the local service simulator.
//   qiro-sim [--settings FILE] [--set KEY=VALUE ...] ROLE [ROLE ARGS]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "QaxSettings.h"
#include "SimRoles.h"

static void Usage(FILE* out, const stSimRole* roles, int count)
{
    fprintf(out, "usage: qiro-sim [--settings FILE] [--set KEY=VALUE ...] ROLE [ARGS]\nroles:\n");
    for (int i = 0; i < count; ++i)
        fprintf(out, "  %-8s %s\n", roles[i].pName, roles[i].pUsage);
}

#if defined(__SANITIZE_ADDRESS__)
#define SIM_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_LEAK_CHECK_AT_EXIT 1
#endif
#endif

// Threads joined just before exit can still be leaving the kernel's task
// list; the leak checker that runs at exit stops every listed thread and can
// wait for ever on one that is on its way out. So, where that checker runs,
// main waits (at most 2 s) until it is the process's only thread before it
// returns. (Other sanitizers keep a thread of their own to the end.)
#if defined(SIM_LEAK_CHECK_AT_EXIT)
static int CountTasks()
{
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return 1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}
#endif

static int ExitAlone(int code)
{
#if defined(SIM_LEAK_CHECK_AT_EXIT)
    for (int i = 0; i < 200 && CountTasks() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
    return code;
}

int main(int argc, char** argv)
{
    const stSimRole roles[] = {
        {"json", g_SimJsonUsage, SimJsonMain},
        {"live", g_SimLiveUsage, SimLiveMain},
        {"media", g_SimMediaUsage, SimMediaMain},
    };
    const int count = sizeof(roles) / sizeof(roles[0]);

    std::string err;
    if (QaxSettings::TakeArgs(&argc, argv, &err) != 0) {
        fprintf(stderr, "qiro-sim: %s\n", err.c_str());
        return 2;
    }
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout, roles, count);
        return argc < 2 ? 2 : 0;
    }
    for (int i = 0; i < count; ++i)
        if (strcmp(argv[1], roles[i].pName) == 0)
            return ExitAlone(roles[i].pMain(argc - 1, argv + 1));
    fprintf(stderr, "qiro-sim: unknown role \"%s\"\n", argv[1]);
    Usage(stderr, roles, count);
    return 2;
}
