#pragma once
// Runs a shell command for a test and returns what it printed (standard
// output and standard error together), with its exit status in *status.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qirotest {

inline std::string Shell(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

} // namespace qirotest
