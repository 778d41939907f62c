// The peer exchange's handlers: swaps and their replies, LAN announcements,
// answers and logouts, peer logouts, debug requests and server messages,
// from the server, a peer the server listed, the direct source or a
// stranger. Only the server's messages are passed on, and the peer map and
// the pending holes stay within bounds.
#include "FuzzLiveClient.h"

using namespace qirofuzz;

int QiroFuzzExchange(const uint8_t* data, size_t size)
{
    return FuzzLiveClientRun(data, size);
}

std::vector<FuzzBytes> QiroFuzzExchangeSeeds()
{
    const uint8_t aim = FUZZ_SEAL | FUZZ_AIM;
    std::vector<FuzzBytes> seeds;
    stLiveLocalBlockInfo six[QAX_LOCAL_BLOCKS] = {};
    for (uint32_t n = 1; n <= 4; ++n)
        six[n - 1] = stLiveLocalBlockInfo{FuzzBlockKey(n), n, (int32_t)(7000 + n), QAX_BLK_DONE};
    stLiveDataSvr dsvr{};
    dsvr.addr = QaxMakeAddr(CFuzzLiveClient::Source().sin_addr.s_addr, CFuzzLiveClient::Source().sin_port,
                            QAX_ADDR_KIND_DIRECT);
    FuzzBytes swap(QAX_SWAP_LEN, 0);
    QaxBuildSwapReq(swap.data(), kFuzzChannel, six, QAX_ADDR_KIND_NAT, 7, &dsvr, 4242);
    seeds.push_back(FuzzRecord(aim | FUZZ_OTHER, swap));
    seeds.push_back(FuzzRecord(aim | FUZZ_STRANGER, swap));
    FuzzBytes reply = swap;
    reply[1] = QAX_CMD_SWAP_RET;
    for (int i = 0; i < 3; ++i) {
        sockaddr_in a = Addr("127.11.25.1", (uint16_t)(9100 + i));
        stQaxAddr q = QaxMakeAddr(a.sin_addr.s_addr ^ QaxSwapAddrMask(), a.sin_port, QAX_ADDR_KIND_NAT);
        reply.insert(reply.end(), (const uint8_t*)&q, (const uint8_t*)&q + 9);
    }
    seeds.push_back(FuzzRecord(aim | FUZZ_OTHER | FUZZ_TICK, reply));
    for (uint8_t cmd : {QAX_CMD_LAN_LOGIN, QAX_CMD_LAN_ANSWER, QAX_CMD_LAN_LOGOUT}) {
        FuzzBytes lan(QAX_LAN_LEN, 0);
        QaxBuildLanPacket(lan.data(), cmd, kFuzzChannel, 0x77);
        seeds.push_back(FuzzRecord(aim | FUZZ_OTHER, lan));
    }
    FuzzBytes debug(QAX_DEBUG_LEN, 0);
    debug[0] = 0xE0;
    debug[1] = QAX_CMD_DEBUG;
    seeds.push_back(FuzzRecord(aim | FUZZ_OTHER, debug));
    FuzzBytes msg(QAX_SVR_MSG_BASE + 5, 'm');
    msg[0] = 0xE0;
    msg[1] = QAX_CMD_SVR_MSG;
    QaxPutU32(&msg[7], 5);
    seeds.push_back(FuzzRecord(aim, msg));
    seeds.push_back(FuzzRecord(aim | FUZZ_OTHER, msg));
    FuzzBytes bye(QAX_LOGIN_LEN, 0);
    QaxBuildChlPacket(bye.data(), QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, kFuzzChannel, QAX_ADDR_KIND_NAT, 55);
    seeds.push_back(FuzzRecord(aim | FUZZ_OTHER, bye));
    return seeds;
}
