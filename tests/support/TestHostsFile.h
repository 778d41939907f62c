#pragma once
// Names of the test's own: the calling thread (and every thread and child
// it starts afterwards) gets a mount namespace of its own in which
// /etc/hosts is a file of the test's, so a name resolves where the test
// says (an address of its own network namespace) and nowhere else. Call it
// before the threads that resolve are started. Needs root.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class TestHostsFile {
public:
    // lines: "ADDRESS NAME" lines, as /etc/hosts holds them.
    explicit TestHostsFile(const std::string& lines)
    {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0)
            return;
        // Nothing mounted here may reach the machine's own namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        char path[] = "/tmp/qiro-hosts-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return;
        m_file = path;
        std::string text = "127.0.0.1 localhost\n::1 localhost\n" + lines + "\n";
        bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        close(fd);
        m_ok = written && mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    }
    ~TestHostsFile()
    {
        if (m_ok)
            umount("/etc/hosts");
        if (!m_file.empty())
            unlink(m_file.c_str());
    }
    TestHostsFile(const TestHostsFile&) = delete;
    TestHostsFile& operator=(const TestHostsFile&) = delete;

    bool Ok() const { return m_ok; }

private:
    std::string m_file;
    bool m_ok = false;
};
