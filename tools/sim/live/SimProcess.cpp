/*
 * Process plumbing for a long-running server: a stop flag to poll, stdin cut into lines with a
 * bounded wait, and an engine start that is undone when no socket came up.
 */
#include "SimProcess.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "QSA.h"
#include "QaxNetPeer.h"

namespace simlive {

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    // Setting a flag is about all a signal handler may do; the server's loop has to poll
    // SimStopAsked.
    g_stop = 1;
}

} // namespace

void SimCatchStopSignals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool SimStopAsked()
{
    return g_stop != 0;
}

std::vector<std::string> CSimStdin::Lines(int ms)
{
    std::vector<std::string> lines;
    if (!m_bOpen) {
        // With no descriptors poll just sleeps, so a loop calling this keeps its pace after stdin
        // closes.
        poll(nullptr, 0, ms);
        return lines;
    }
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return lines;
    char buf[4096];
    ssize_t n = read(0, buf, sizeof(buf));
    if (n <= 0) {
        m_bOpen = false;
        return lines;
    }
    // A read may end inside a line: "use" is kept here until "rs 1 5\n" completes it.
    m_Pending.append(buf, (size_t)n);
    size_t nl;
    while ((nl = m_Pending.find('\n')) != std::string::npos) {
        std::string line = m_Pending.substr(0, nl);
        m_Pending.erase(0, nl + 1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

int SimStartEngine(const std::string& addr, long port, const char* server, long serverPort, const char* who)
{
    int rc = QSA::QSAStartup(1, (unsigned short)port, server, (unsigned short)serverPort, addr.c_str());
    QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
    if (rc == QSA_START_OK && peer && peer->GetLocalSocketCount() > 0)
        return 0;
    QSA::QSACleanup();
    fprintf(stderr, "qiro-sim live %s: cannot listen on %s:%ld (start result %d)\n", who, addr.c_str(), port, rc);
    return 1;
}

} // namespace simlive
