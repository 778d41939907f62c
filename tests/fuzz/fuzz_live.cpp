// Live acknowledgement channel: a valid command (flag 0, any command but 11)
// is answered with exactly one acknowledgement; anything else with none.
#include <arpa/inet.h>

#include <cstring>

#include "FuzzInput.h"
#include "QiroTestUdp.h"
#include "LiveIOMgr.h"

using namespace QaxNet;

namespace {

// Takes the place of the network: it checks each acknowledgement as it goes out and counts it, so
// that the target can compare counts around one datagram.
class CountingLink : public CLivePeerLink {
public:
    int SendTo(CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in&) override
    {
        QIRO_FUZZ_CHECK(len == LIVE_CMD_LEN && d[11] == LIVE_FLAG_ACK && d[12] == 2);
        ++acks;
        return len;
    }
    int acks = 0;
};

// One handler for the process: it is an active object of the message loop.
CLiveIOMgr* Handler(CountingLink** link)
{
    // The link comes first because the manager's initializer hands it over. Neither is deleted, so
    // the count carries on from one input to the next and only differences mean anything.
    static CountingLink* s_link = new CountingLink;
    static CLiveIOMgr* s_mgr = [] {
        CLiveIOMgr* m = new CLiveIOMgr;
        m->SetLink(s_link);
        return m;
    }();
    *link = s_link;
    return s_mgr;
}

} // namespace

int QiroFuzzLive(const uint8_t* data, size_t size)
{
    CountingLink* link = nullptr;
    CLiveIOMgr* mgr = Handler(&link);
    sockaddr_in from = qirotest::Addr("127.11.14.2", 8091);
    CFuzzInput in(data, size);
    stFuzzRecord r;
    while (in.Next(r)) {
        FuzzBytes& d = r.d;
        if ((r.flags & FUZZ_SEAL) && d.size() >= LIVE_CMD_LEN) {
            // The protocol word goes in before the checksum is computed, so that the checksum is
            // taken over the datagram as it will be handed over.
            QaxPutU16(&d[4], QAX_PROTO_LIVE_ACK);
            PACK_LIVE_CMD c;
            memcpy(&c, d.data(), sizeof(c));
            uint32_t crc = LiveCmdCrc(&c);
            memcpy(&d[0], &crc, 4);
        }
        // Decided before the handler runs. The validity test comes first, so bytes 10 and 11 are
        // read only from a datagram it accepted.
        bool answer = LiveCmdValid(d.data(), (int)d.size()) && d[11] == LIVE_FLAG_CMD && d[10] != LIVE_CMD_NO_ACK;
        int before = link->acks;
        mgr->OnRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
        QIRO_FUZZ_CHECK(link->acks - before == (answer ? 1 : 0));
    }
    return 0;
}

std::vector<FuzzBytes> QiroFuzzLiveSeeds()
{
    std::vector<FuzzBytes> seeds;
    // Of these six records only command 5 with flag 0 expects an acknowledgement.
    for (uint8_t cmd : {(uint8_t)5, (uint8_t)11}) {
        for (uint8_t flag : {(uint8_t)0, (uint8_t)1, (uint8_t)2}) {
            FuzzBytes d(LIVE_CMD_LEN, 0);
            QaxPutU32(&d[6], 1234);
            d[10] = cmd;
            d[11] = flag;
            seeds.push_back(FuzzRecord(FUZZ_SEAL, d));
        }
    }
    return seeds;
}
