// qiro-addrd: a small public-address server for tests and local runs.
//
// It answers the engine's control-protocol address query (command 3) the way
// the tracker does: an acknowledgement when one is asked for, then an address
// reply (command 4) carrying the querier's address and port as seen here.
// Any other control datagram that asks for an acknowledgement is
// acknowledged; everything else is ignored.
//
//   qiro-addrd [--bind ADDRESS] [--port PORT] [--verbose]
//
// Defaults: 127.0.0.1, port 8002. It prints "READY <address>:<port>" once
// bound and runs until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QaxHeader.h"
#include "UCMPPacket.h"

using namespace QaxNet;

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// A control datagram we can trust the header of.
bool ValidControl(const unsigned char* d, int len)
{
    return len >= UCMP_HEAD_LEN && len <= QAX_DGRAM_MAX && UCMPCheck(d, len);
}

void Handle(int fd, const unsigned char* d, int len, const sockaddr_in& from, bool verbose)
{
    if (!ValidControl(d, len))
        return;
    unsigned char cmd = d[10];
    unsigned char flag = d[11];
    if (flag == UCMP_FLAG_ACK)
        return;
    if (flag == UCMP_FLAG_WANTACK) {
        unsigned char ack[UCMP_HEAD_LEN] = {};
        memcpy(ack + 6, d + 6, 4);
        ack[10] = cmd;
        ack[11] = UCMP_FLAG_ACK;
        UCMPSeal(ack, UCMP_HEAD_LEN);
        sendto(fd, ack, UCMP_HEAD_LEN, 0, (const sockaddr*)&from, sizeof(from));
    }
    if (cmd != UCMP_CMD_GETOUTIP)
        return;
    unsigned char reply[UCMP_OUTIP_LEN] = {};
    reply[10] = UCMP_CMD_OUTIP;
    reply[11] = UCMP_FLAG_WANTACK;
    // Address and port exactly as they lie in the socket address (network order).
    memcpy(reply + 12, &from.sin_addr.s_addr, 4);
    memcpy(reply + 16, &from.sin_port, 2);
    UCMPSeal(reply, UCMP_OUTIP_LEN);
    sendto(fd, reply, UCMP_OUTIP_LEN, 0, (const sockaddr*)&from, sizeof(from));
    if (verbose) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        printf("QUERY %s:%u\n", text, (unsigned)ntohs(from.sin_port));
        fflush(stdout);
    }
}

int Usage()
{
    fprintf(stderr, "usage: qiro-addrd [--bind ADDRESS] [--port PORT] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* bindAddr = "127.0.0.1";
    long port = 8002;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--bind") == 0 && i + 1 < argc) {
            bindAddr = argv[++i];
        } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = strtol(argv[++i], &end, 10);
            if (!end || *end || port < 1 || port > 65535)
                return Usage();
        } else if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else {
            return Usage();
        }
    }

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons((uint16_t)port);
    if (inet_pton(AF_INET, bindAddr, &local.sin_addr) != 1) {
        fprintf(stderr, "qiro-addrd: bad address %s\n", bindAddr);
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, (const sockaddr*)&local, sizeof(local)) != 0) {
        perror("qiro-addrd: bind");
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    printf("READY %s:%ld\n", bindAddr, port);
    fflush(stdout);

    unsigned char buf[2048];
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, (sockaddr*)&from, &fromLen);
        if (n > 0 && fromLen >= sizeof(sockaddr_in) && from.sin_family == AF_INET)
            Handle(fd, buf, (int)n, from, verbose);
    }
    close(fd);
    return 0;
}
