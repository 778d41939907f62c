#pragma once
// What the benchmarks read of other processes: CPU time (of a process and
// of its children, such as nginx's workers) and resident memory.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qbench {

inline std::string ProcFile(pid_t pid, const char* name)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The fields of /proc/PID/stat after the command name (state is [0]).
inline std::vector<std::string> StatFields(pid_t pid)
{
    std::string text = ProcFile(pid, "stat");
    std::vector<std::string> fields;
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return fields;
    size_t p = close + 2;
    while (p < text.size()) {
        size_t e = text.find(' ', p);
        fields.push_back(text.substr(p, e - p));
        if (e == std::string::npos)
            break;
        p = e + 1;
    }
    return fields;
}

// User plus system CPU seconds of one process.
inline double ProcCpuSeconds(pid_t pid)
{
    std::vector<std::string> f = StatFields(pid);
    if (f.size() < 13)
        return 0;
    double ticks = (double)sysconf(_SC_CLK_TCK);
    return (atof(f[11].c_str()) + atof(f[12].c_str())) / ticks;
}

inline pid_t ParentOf(pid_t pid)
{
    std::vector<std::string> f = StatFields(pid);
    return f.size() > 1 ? (pid_t)atoi(f[1].c_str()) : -1;
}

// CPU seconds of a process and its direct children.
inline double TreeCpuSeconds(pid_t root)
{
    double total = ProcCpuSeconds(root);
    DIR* d = opendir("/proc");
    if (!d)
        return total;
    while (dirent* e = readdir(d)) {
        pid_t pid = (pid_t)atoi(e->d_name);
        if (pid > 0 && pid != root && ParentOf(pid) == root)
            total += ProcCpuSeconds(pid);
    }
    closedir(d);
    return total;
}

// Resident memory of a process in MiB (VmRSS), 0 when it is gone.
inline double ProcRssMiB(pid_t pid)
{
    std::string s = ProcFile(pid, "status");
    size_t p = s.find("VmRSS:");
    if (p == std::string::npos)
        return 0;
    return atof(s.c_str() + p + 6) / 1024.0;
}

} // namespace qbench
