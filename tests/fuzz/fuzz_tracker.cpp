// The tracker client's handlers of what the command server sends: login
// replies, keep-alives, redirects, newest blocks, address lists, and the
// block ports sources answer. Whoever sends them and whatever they hold,
// the peer map, the pending holes and the block list stay within bounds.
#include "FuzzLiveClient.h"

using namespace qirofuzz;

int QiroFuzzTracker(const uint8_t* data, size_t size)
{
    return FuzzLiveClientRun(data, size);
}

std::vector<FuzzBytes> QiroFuzzTrackerSeeds()
{
    const uint8_t aim = FUZZ_SEAL | FUZZ_AIM;
    std::vector<FuzzBytes> seeds;
    FuzzBytes login(28, 0);
    login[0] = 0xE1;
    login[1] = QAX_CMD_LOGIN;
    QaxPutU32(&login[12], 1);
    QaxPutU32(&login[16], 1001);
    seeds.push_back(FuzzRecord(aim, login));
    FuzzBytes alive(42, 0);
    alive[0] = 0xE1;
    alive[1] = QAX_CMD_KEEPALIVE_S2C;
    QaxPutU32(&alive[16], 9);
    seeds.push_back(FuzzRecord(aim | FUZZ_TICK, alive));
    FuzzBytes redirect(17, 0);
    redirect[0] = 0xE1;
    redirect[1] = QAX_CMD_REDIRECT;
    sockaddr_in other = Addr("127.11.23.2", 8002);
    memcpy(&redirect[7], &other.sin_addr.s_addr, 4);
    QaxPutU16(&redirect[11], 8002);
    seeds.push_back(FuzzRecord(aim, redirect));
    FuzzBytes newest(11 + 20 * 2, 0);
    newest[0] = 0xE1;
    newest[1] = QAX_CMD_NEWEST;
    for (uint32_t i = 0; i < 2; ++i) {
        TreeKey k = FuzzBlockKey(5 + i);
        memcpy(&newest[11 + 20 * i], k.md5, 16);
        QaxPutU32(&newest[11 + 20 * i + 16], 5 + i);
    }
    seeds.push_back(FuzzRecord(aim, newest));
    FuzzBytes addrs(31 + 9 * 3, 0);
    addrs[0] = 0xE1;
    addrs[1] = QAX_CMD_ADDR_RET;
    for (int i = 0; i < 3; ++i) {
        sockaddr_in a = Addr("127.11.24.1", (uint16_t)(9000 + i));
        stQaxAddr q = QaxMakeAddr(a.sin_addr.s_addr ^ QaxTrackerAddrMask(), a.sin_port, (uint8_t)(1 + i));
        memcpy(&addrs[31 + 9 * i], &q, 9);
    }
    seeds.push_back(FuzzRecord(aim, addrs));
    FuzzBytes vport(32, 0);
    vport[0] = 0xE0;
    vport[1] = QAX_CMD_VPORT_RET;
    TreeKey k = FuzzBlockKey(1);
    memcpy(&vport[7], k.md5, 16);
    QaxPutU32(&vport[23], 1);
    QaxPutU32(&vport[27], 7001);
    vport[31] = QAX_ADDR_KIND_DIRECT;
    seeds.push_back(FuzzRecord(aim | FUZZ_STRANGER | FUZZ_OTHER, vport));
    return seeds;
}
