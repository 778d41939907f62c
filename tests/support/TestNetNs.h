#pragma once
// Network namespaces made (and always removed) by a test, for the cases that
// need real LAN behaviour. Only usable as root with the ip tool present.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class TestNetNs {
public:
    // True when namespaces can be made here (root and a working "ip netns").
    static bool Available()
    {
        if (geteuid() != 0)
            return false;
        return system("ip netns list >/dev/null 2>&1") == 0;
    }

    explicit TestNetNs(const std::string& tag) : m_name("qiro_" + tag + "_" + std::to_string(getpid()))
    {
        m_ok = Run("ip netns add " + m_name) && Run("ip -n " + m_name + " link set lo up");
    }

    ~TestNetNs() { Run("ip netns del " + m_name + " >/dev/null 2>&1"); }

    bool Ok() const { return m_ok; }
    const std::string& Name() const { return m_name; }

    // Runs "ip -n <ns> <args>".
    bool Ip(const std::string& args) { return Run("ip -n " + m_name + " " + args); }

    static bool Run(const std::string& cmd) { return system(cmd.c_str()) == 0; }

    // argv that runs prog inside the namespace ns (empty name: prog as it is).
    static std::vector<std::string> ExecArgv(const std::string& ns, std::vector<std::string> prog)
    {
        if (ns.empty())
            return prog;
        std::vector<std::string> argv;
        for (const char* ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
            if (access(ip, X_OK) == 0) {
                argv = {ip, "netns", "exec", ns};
                break;
            }
        argv.insert(argv.end(), prog.begin(), prog.end());
        return argv;
    }

private:
    std::string m_name;
    bool m_ok = false;
};

// Moves the calling thread into a namespace for its lifetime, then back.
// Sockets made meanwhile stay in the namespace; threads started meanwhile
// start in it.
class TestNetNsEnter {
public:
    explicit TestNetNsEnter(const std::string& name)
    {
        m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        m_ok = m_home >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
    }
    ~TestNetNsEnter()
    {
        if (m_home >= 0) {
            if (m_ok)
                setns(m_home, CLONE_NEWNET);
            close(m_home);
        }
    }
    bool Ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

#define SKIP_UNLESS_NETNS()                                                             \
    do {                                                                                \
        if (!TestNetNs::Available())                                                    \
            GTEST_SKIP() << "needs root and ip netns";                                  \
    } while (0)
