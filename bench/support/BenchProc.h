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

// The children of a process, from its threads' lists (no other process is
// read: one stuck in the kernel could hold a reader of its files).
inline std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(tasks + "/" + e->d_name + "/children");
        pid_t c;
        while (f >> c)
            out.push_back(c);
    }
    closedir(d);
    return out;
}

// CPU seconds of a process and its direct children.
inline double TreeCpuSeconds(pid_t root)
{
    double total = ProcCpuSeconds(root);
    for (pid_t c : ChildrenOf(root))
        total += ProcCpuSeconds(c);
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
