// The piece-exchange socket's link to the process's UDP peer, and its
// socket-interface options.
#include "CUMTP.h"
#include "QaxNetPeer.h"

namespace QaxNet {

namespace {

// Thin adapter over the process's peer. The socket owns the link, but the link does not own
// m_pPeer and never frees it, so the peer has to outlive every socket created over it.
class CUMTPNetLink : public CUMTPPeerLink {
public:
    explicit CUMTPNetLink(QaxNetPeer* peer) : m_pPeer(peer) {}
    int HasLocalSocket() override { return m_pPeer->GetLocalSocketCount() > 0 ? 1 : 0; }
    int SendToTime(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to, uint64_t t) override
    {
        // A null socket means the peer's first local socket, which is why CreateWithLink needs
        // HasLocalSocket to hold.
        if (!sock)
            sock = m_pPeer->GetLocalSocket(0);
        return m_pPeer->SendToTime(sock, (const char*)d, len, to, t);
    }
    int AddChildUMTP(uint16_t port, CUMTP* child) override { return m_pPeer->AddChildUMTP(port, child); }
    void BlackHit(uint32_t ip) override { m_pPeer->PostMsg(QAX_MSG_PEER_BLACK, (long)ip, 0); }
    void Finished(CUMTP* child, long socketId, uint16_t port) override
    {
        // A negative id marks a socket that has no table entry. The id goes first, so lookups by
        // id stop before the peer handles the posted deletion of the child.
        if (socketId >= 0)
            QSADeleteSocket(socketId);
        m_pPeer->PostUgtMsg(QAX_MSG_PEER_DEL_UMTP, (long)child, (long)port);
    }
    void DeleteSocketId(long socketId) override { QSADeleteSocket(socketId); }
    int IsNATIP(uint32_t ip) override { return QaxNetPeer::IsNATIP(ip); }
    int IsTrueNATIP(uint32_t ip) override { return m_pPeer->IsTrueNATIP(ip); }
    int IsOwnAddress(CQaxPeerSocket* sock, const sockaddr_in& from) override
    {
        // The address is compared as stored, while the port is turned to host order to match
        // GetPort. A null socket gives 0.
        return sock && from.sin_addr.s_addr == sock->GetLocalIP() && ntohs(from.sin_port) == m_pPeer->GetPort();
    }

private:
    QaxNetPeer* m_pPeer;
};

} // namespace

int CUMTP::Create(QaxNetPeer* peer)
{
    if (!peer)
        return 0;
    return CreateWithLink(new CUMTPNetLink(peer));
}

int CUMTP::QSAClose()
{
    // Port 0 means Bind never took effect. After the delete no member may be touched, so this path
    // returns a constant.
    if (m_nPort == 0) {
        delete this; // leaves the id table and waits for other calls first
        return 0;
    }
    // A bound socket only starts closing here; OnSecond later brings it to release and reports it
    // finished.
    Close(0);
    return 0;
}

bool CUMTP::GetOpt(int option, int* value)
{
    // Options 12 and 16 can be read and set, 14 and 15 only set, the rest only read. An unknown
    // option leaves *value untouched.
    switch (option) {
    case 2:
        *value = m_nPort;
        return true;
    case 10:
        *value = (int)GetSendSpeed();
        return true;
    case 11:
        *value = (int)GetRecvSpeed();
        return true;
    case 12:
        *value = m_nMaxConn;
        return true;
    case 13:
        *value = m_nConnCount;
        return true;
    case 16:
        *value = (int)m_nMaxSendSpeed;
        return true;
    case 17:
        *value = GetFreePiceCount();
        return true;
    default:
        return false;
    }
}

bool CUMTP::SetOpt(int option, int value)
{
    switch (option) {
    case 12:
        SetMaxConnects(value);
        return true;
    case 14:
        SetGetLevel(value);
        return true;
    case 15:
        DispInfo();
        return true;
    case 16:
        SetMaxSendSpeed((unsigned)value);
        return true;
    default:
        return false;
    }
}

} // namespace QaxNet
