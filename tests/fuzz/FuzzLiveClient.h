#pragma once
// The tracker client as the tracker and peer fuzz targets drive it: a fresh
// command socket (never created: nothing is sent anywhere) and its tracker
// client, logged into one channel that lists four blocks, then handed
// datagrams from the channel's server, from one peer address or from a
// stranger, straight through its receive entry. After every datagram the
// bounds on what datagrams may make it keep are checked.
#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "FuzzInput.h"
#include "QaxCmdRoute.h"
#include "QaxSettings.h"
#include "QiroTestUdp.h"
#include "QaxSwapPack.h"
#include "QaxTrackerPack.h"

namespace qirofuzz {

using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;
using QAX_MAR_CMD_SOCKET::CQMarLiveClient;

constexpr uint32_t kFuzzChannel = 7;

using qirotest::Addr;

inline TreeKey FuzzBlockKey(uint32_t n)
{
    TreeKey k;
    memset(k.md5, 0x5A, sizeof(k.md5));
    QaxPutU32(k.md5, kFuzzChannel);
    QaxPutU32(k.md5 + 4, n);
    return k;
}

// An object of the message loop kept for the life of the process: with the
// last one gone the loop stops its threads, and each input would start them
// again. The report beacon gets no geo or sample-rate service, so that it
// sends nothing and starts no fetch thread for each input (threads were
// nearly all of an input's cost under the sanitizers).
inline void FuzzKeepMsgLoop()
{
    struct CKeeper : public QaxNet::CQMsg {};
    static CKeeper* s_keeper = [] {
        QaxSettings::Set("geo_host", "");
        QaxSettings::Set("samplerate_host", "");
        return new CKeeper;
    }();
    (void)s_keeper;
}

class CFuzzLiveClient {
public:
    CFuzzLiveClient() : m_skt((FuzzKeepMsgLoop(), new CQaxCMDSocket(CQMarLiveClient::Make)))
    {
        C().LSetChannelInfo(m_skt.get(), "127.11.23.1", 8002);
        C().LChgLiveChannel(0, kFuzzChannel, 0);
        unsigned char login[28] = {0xE1, QAX_CMD_LOGIN};
        QaxPutU32(login + 3, kFuzzChannel);
        QaxPutU32(login + 12, 1);
        QaxPutU32(login + 16, 1001);
        QaxPutU32(login + 24, 5);
        sockaddr_in server = Server();
        C().ParseLiveCmdRet(0, server, 1, login, sizeof(login));
        unsigned char newest[11 + 20 * 4] = {0xE1, QAX_CMD_NEWEST};
        QaxPutU32(newest + 3, kFuzzChannel);
        QaxPutU32(newest + 7, 4);
        for (uint32_t n = 1; n <= 4; ++n) {
            TreeKey k = FuzzBlockKey(n);
            memcpy(newest + 11 + 20 * (n - 1), k.md5, 16);
            QaxPutU32(newest + 11 + 20 * (n - 1) + 16, n);
        }
        C().ParseLiveCmdRet(0, server, 1, newest, sizeof(newest));
        // The server lists the peer (behind NAT) and a direct source: the
        // peer's swaps are looked at, the source is asked for block ports.
        stQaxAddr listed[2] = {QaxMakeAddr(Peer().sin_addr.s_addr, Peer().sin_port, QAX_ADDR_KIND_NAT),
                               QaxMakeAddr(Source().sin_addr.s_addr, Source().sin_port, QAX_ADDR_KIND_DIRECT)};
        unsigned char addrs[31 + 9 * 2] = {0xE1, QAX_CMD_ADDR_RET};
        QaxPutU32(addrs + 3, kFuzzChannel);
        QaxPutU32(addrs + 27, 2);
        for (int i = 0; i < 2; ++i) {
            listed[i].dwIP ^= QaxTrackerAddrMask();
            memcpy(addrs + 31 + 9 * i, &listed[i], 9);
        }
        C().ParseLiveCmdRet(0, server, 1, addrs, sizeof(addrs));
    }

    CQMarLiveClient& C() { return *static_cast<CQMarLiveClient*>(m_skt->GetLiveClient()); }
    static sockaddr_in Server() { return Addr("127.11.23.1", 8002); }
    static sockaddr_in Peer() { return Addr("127.11.23.5", 8091); }
    static sockaddr_in Source() { return Addr("127.11.23.6", 8091); }
    static sockaddr_in Stranger() { return Addr("127.11.99.9", 8091); }

    // Fills in what the flags ask: the channel (AIM) and a count that gives
    // the datagram its exact length (SEAL), then hands it over. The
    // handler's answer.
    int Feed(const stFuzzRecord& r, sockaddr_in from)
    {
        FuzzBytes d = r.d;
        if (d.size() < QAX_CMD_MIN_LEN)
            return 0;
        if ((r.flags & FUZZ_AIM) && d.size() >= 7)
            QaxPutU32(&d[3], kFuzzChannel);
        const stQaxCmdRoute* route = QaxCmdFindRoute(d[0], d[1]);
        if ((r.flags & FUZZ_SEAL) && route && route->wUnit && d.size() >= route->wBase &&
            d.size() >= route->wCountAt + 4u)
            QaxPutU32(&d[route->wCountAt], (uint32_t)((d.size() - route->wBase) / route->wUnit));
        uint64_t relayed = C().GetStat().nRelayed.load();
        bool fromServer = from.sin_addr.s_addr == Server().sin_addr.s_addr && from.sin_port == Server().sin_port;
        int r1 = C().ParseLiveCmdRet(0, from, 1, d.data(), (int)d.size());
        // Taken only at its exact length, whichever class it came in.
        if (r1 == 1) {
            const stQaxCmdRoute* plain = QaxCmdFindRoute(QAX_CMD_CLASS_PLAIN, d[1]);
            const stQaxCmdRoute* scrambled = QaxCmdFindRoute(QAX_CMD_CLASS_SCRAMBLED, d[1]);
            QIRO_FUZZ_CHECK((plain && QaxCmdLengthOk(*plain, d.data(), (int)d.size())) ||
                            (scrambled && QaxCmdLengthOk(*scrambled, d.data(), (int)d.size())));
        }
        // Only a server's message is passed on to the peers.
        if (!fromServer)
            QIRO_FUZZ_CHECK(C().GetStat().nRelayed.load() == relayed);
        if (r.flags & FUZZ_TICK) {
            C().LTimeGetNewestChannelBlock();
            C().LLiveSwapSend(1);
        }
        CheckBounds();
        return r1;
    }

    // What no datagram may make the client keep.
    void CheckBounds()
    {
        stLiveConnectIpInfo peers[QAX_PEERS_ROOM + 16];
        int n = C().GetPeers(kFuzzChannel, peers, QAX_PEERS_ROOM + 16);
        QIRO_FUZZ_CHECK(n <= QAX_PEERS_ROOM);
        int lan = 0;
        for (int i = 0; i < n; ++i) {
            QIRO_FUZZ_CHECK(peers[i].addr.dwIP != 0 && peers[i].addr.wPort != 0);
            QIRO_FUZZ_CHECK(peers[i].addr.bKind >= QAX_ADDR_KIND_DIRECT && peers[i].addr.bKind <= QAX_ADDR_KIND_DIRECT2);
            lan += peers[i].addr.bKind == QAX_ADDR_KIND_LAN ? 1 : 0;
        }
        QIRO_FUZZ_CHECK(lan <= QAX_LAN_PEERS_MAX);
        QIRO_FUZZ_CHECK(C().PendingHoleCount() <= (unsigned)CQMarLiveClient::MAX_PENDING_PER_CHANNEL);
        QIRO_FUZZ_CHECK(m_skt->GetDigPool().Size() <= (unsigned)CQaxDigHolePool::MAX_HOLES);
        QAX_MAR_CMD_SOCKET::stLiveChannelView v;
        if (C().GetChannelView(kFuzzChannel, &v)) {
            QIRO_FUZZ_CHECK(v.nBlocks <= QAX_LOCAL_BLOCKS);
            for (unsigned i = 0; i < v.nBlocks; ++i)
                QIRO_FUZZ_CHECK(QaxBlockNumberOk(v.blocks[i].dwNumber));
            QIRO_FUZZ_CHECK(v.nMsgedBlocks <= QAX_LOCAL_BLOCKS);
        }
    }

private:
    std::unique_ptr<CQaxCMDSocket> m_skt;
};

// Where a record comes from: the server unless its flags name the peer
// (OTHER), the direct source (both) or a stranger (STRANGER).
inline sockaddr_in FuzzSource(uint8_t flags)
{
    if ((flags & FUZZ_STRANGER) && (flags & FUZZ_OTHER))
        return CFuzzLiveClient::Source();
    if (flags & FUZZ_STRANGER)
        return CFuzzLiveClient::Stranger();
    if (flags & FUZZ_OTHER)
        return CFuzzLiveClient::Peer();
    return CFuzzLiveClient::Server();
}

// Runs every record of an input through a fresh client.
inline int FuzzLiveClientRun(const uint8_t* data, size_t size)
{
    CFuzzLiveClient rig;
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r))
        rig.Feed(r, FuzzSource(r.flags));
    return 0;
}

} // namespace qirofuzz
