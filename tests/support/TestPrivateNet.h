#pragma once
// Gives the calling test process a network namespace of its own with only a
// loopback interface, so that tests binding fixed loopback aliases and ports
// never meet another test run, a benchmark or an engine on this machine.
// Child processes started afterwards inherit the namespace.
//
// Call it first thing in a test (before any thread or socket is made). It
// needs root (CI runs as root); elsewhere it returns false and the test runs
// on the machine's shared loopback as before.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

inline bool QiroPrivateLoopback()
{
    static int state = 0; // 0 not tried, 1 entered, -1 not possible
    if (state != 0)
        return state > 0;
    state = -1;
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(fd);
    state = up ? 1 : -1;
    return up;
}
