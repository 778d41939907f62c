/*
 * Takes live command datagrams, drops invalid ones and splits the rest by flag. An acknowledgement
 * deletes the waiting entry with its sequence number; a command is answered through the link if
 * one is set, otherwise through the receiving socket.
 */
#include "LiveIOMgr.h"

#include <cstring>

#include "QaxNetPeer.h"

namespace QaxNet {

CLiveIOMgr::CLiveIOMgr() {}

CLiveIOMgr::~CLiveIOMgr()
{
    UnRegMsgMap();
    CQaxAutoLock l(m_lock);
    for (unsigned i = 0; i < m_mapWaiting.Size(); ++i)
        delete m_mapWaiting[i];
    m_mapWaiting.Clear();
    delete m_pLink;
}

void CLiveIOMgr::SetLink(CLivePeerLink* link)
{
    CQaxAutoLock l(m_lock);
    // Setting the link already in use must not free it, since the same pointer is stored again
    // below.
    if (m_pLink != link)
        delete m_pLink;
    m_pLink = link;
}

void CLiveIOMgr::OnRecv(const sockaddr_in& src, const char* dgram, int len, CQaxPeerSocket* sock)
{
    if (!LiveCmdValid(reinterpret_cast<const unsigned char*>(dgram), len))
        return;
    PACK_LIVE_CMD cmd;
    memcpy(&cmd, dgram, sizeof(cmd));
    OnCommand(src, &cmd, len, sock);
}

void CLiveIOMgr::OnCommand(sockaddr_in src, PACK_LIVE_CMD* cmd, int len, CQaxPeerSocket* sock)
{
    if (cmd->bFlag == LIVE_FLAG_ACK) {
        uint32_t seq = cmd->dwSeq;
        CQaxAutoLock l(m_lock);
        if (m_mapWaiting.Has(seq))
            delete m_mapWaiting.Pop(seq);
        return;
    }
    if (cmd->bFlag == LIVE_FLAG_CMD && cmd->bCmd != LIVE_CMD_NO_ACK)
        SendAck(sock, cmd, src);
}

void CLiveIOMgr::SendAck(CQaxPeerSocket* sock, PACK_LIVE_CMD* cmd, sockaddr_in dest)
{
    PACK_LIVE_CMD ack;
    LiveCmdBuildAck(cmd, &ack);
    {
        // The lock is held during the send so that SetLink on another thread cannot delete the
        // link in use. The plain socket path below runs without it.
        CQaxAutoLock l(m_lock);
        if (m_pLink) {
            m_pLink->SendTo(sock, reinterpret_cast<const unsigned char*>(&ack), LIVE_CMD_LEN, dest);
            return;
        }
    }
    if (sock)
        sock->SendTo(reinterpret_cast<const char*>(&ack), LIVE_CMD_LEN, (sockaddr*)&dest);
}

unsigned CLiveIOMgr::GetWaitingCount()
{
    CQaxAutoLock l(m_lock);
    return m_mapWaiting.Size();
}

} // namespace QaxNet
