#pragma once
// QaxNet::CLiveIOMgr: answers live command datagrams (protocol word 0x3133)
// with an acknowledgement. It sends no commands of its own and hands
// nothing upward.
#include <netinet/in.h>

#include <cstdint>

#include "CQMsg.h"
#include "LiveCmd.h"
#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxPeerChild.h"

namespace QaxNet {

// An own live command waiting for its acknowledgement.
struct SendPacket {
    PACK_LIVE_CMD cmd;
    uint64_t tSend;
};

// Where the handler's acknowledgements go. Without one they leave through
// the receiving local socket; a test or a fuzz target puts its own in.
class CLivePeerLink {
public:
    virtual ~CLivePeerLink() {}
    virtual int SendTo(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to) = 0;
};

class CLiveIOMgr : public CQMsg, public CPeerLiveHandler {
public:
    CLiveIOMgr();
    ~CLiveIOMgr() override;

    // Takes ownership of the link (null: the receiving socket again).
    void SetLink(CLivePeerLink* link);

    void OnRecv(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock) override;
    void OnCommand(sockaddr_in src, PACK_LIVE_CMD* cmd, int len, CQaxPeerSocket* sock);
    void SendAck(CQaxPeerSocket* sock, PACK_LIVE_CMD* cmd, sockaddr_in dest);

    unsigned GetWaitingCount();

private:
    SimpleMutex m_lock;
    QaxDS::Map<uint32_t, SendPacket*> m_mapWaiting;
    CLivePeerLink* m_pLink = nullptr;
};

} // namespace QaxNet
