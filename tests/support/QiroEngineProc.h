#pragma once
// What the small engine programs of the multi-process tests share: whole
// output lines from several threads, and the engine start from their
// arguments (--local IP|any --port P [--server HOST --server-port SP]).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "QSA.h"
#include "QaxSettings.h"

namespace qirotest {

inline void SayLine(const std::string& s)
{
    static std::mutex out;
    std::lock_guard<std::mutex> l(out);
    fputs((s + "\n").c_str(), stdout);
    fflush(stdout);
}

// Starts the engine as the arguments say and prints "START rc"; false (and
// nothing started) when --local or --port is missing.
inline bool StartEngineFromArgs(int argc, char** argv)
{
    const char* local = nullptr;
    const char* server = nullptr;
    int port = 0, serverPort = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--local"))
            local = argv[i + 1];
        else if (!strcmp(argv[i], "--port"))
            port = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--server"))
            server = argv[i + 1];
        else if (!strcmp(argv[i], "--server-port"))
            serverPort = atoi(argv[i + 1]);
    }
    if (!local || port <= 0)
        return false;
    // "any": the engine takes the addresses of the machine's interfaces
    // (and follows them as they come and go), as on a phone.
    if (!strcmp(local, "any"))
        local = nullptr;
    int rc = QSA::QSAStartup(1, (unsigned short)port, server, (unsigned short)serverPort, local);
    SayLine("START " + std::to_string(rc));
    return true;
}

// Takes --settings/--set out of the arguments, then starts the engine as
// the rest say; false (a reason on stderr) when either fails.
inline bool StartEngineWithSettings(int* pArgc, char** argv)
{
    std::string err;
    if (QaxSettings::TakeArgs(pArgc, argv, &err) != 0) {
        fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    return StartEngineFromArgs(*pArgc, argv);
}

} // namespace qirotest
