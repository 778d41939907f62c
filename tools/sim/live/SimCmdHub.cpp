/*
 * Takes command datagrams off the engine socket, makes them readable and hands them to the jobs.
 * OnReceive drains what is waiting into OnDatagram, which answers key requests through m_Keys,
 * descrambles the rest and stops at the first job that takes the command. Jobs reply through
 * SendPlain or SendScrambled.
 */
#include "SimCmdHub.h"

#include <cstring>
#include <string>

#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "SimKeyServer.h"
#include "SimLiveOut.h"

namespace simlive {

CSimCmdHub::CSimCmdHub(CSimKeyServer& keys) : m_Keys(keys) {}

CSimCmdHub::~CSimCmdHub()
{
    UnRegMsgMap();
}

void CSimCmdHub::AddJob(CSimLiveJob* job)
{
    // The list has no lock of its own, so add jobs before Create(), as SimCmdServerMain does.
    m_Jobs.push_back(job);
}

void CSimCmdHub::OnReceive(long handle)
{
    // Bounded: a flood cannot keep one worker here for ever.
    for (int i = 0; i < 10000; ++i) {
        unsigned char buf[QAX_CMD_RECV_BUF];
        long h = 0;
        sockaddr_in src;
        int type = 0;
        int n = QAX_MAR_CMD_SOCKET::QaxCmdReceiveOne(*this, buf, &h, &src, &type);
        if (n < 0)
            break;
        OnDatagram(h, src, type, buf, n);
    }
}

void CSimCmdHub::OnDatagram(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    if (len < QAX_CMD_MIN_LEN) {
        Say("SHORT " + AddrText(src) + " " + std::to_string(len));
        return;
    }
    bool scrambled = data[0] == QAX_CMD_CLASS_SCRAMBLED;
    // Tested before descrambling, since a client asking for a key may have none yet. A key must
    // therefore not turn another command's number into QAX_CMD_KEY.
    if (scrambled && data[1] == QAX_CMD_KEY) {
        m_Keys.OnKeyRequest(*this, hSocket, src, data, len);
        return;
    }
    if (scrambled && !m_Keys.Descramble(src, data, len)) {
        Say("NOKEY " + AddrText(src) + " " + std::to_string(len));
        return;
    }
    char head[32];
    snprintf(head, sizeof(head), "%02X %u %d ", data[0], data[1], len);
    Say("CMD " + AddrText(src) + " " + head + Hex(data, len));
    // pData points into OnReceive's stack buffer, so a job must copy whatever it keeps.
    stSimCmd c{hSocket, src, userType, data, len, scrambled};
    for (CSimLiveJob* j : m_Jobs)
        if (j->OnCommand(*this, c))
            break;
}

int CSimCmdHub::SendPlain(long hSocket, const sockaddr_in& to, const unsigned char* data, int len, unsigned ack)
{
    sockaddr_in d = to;
    return SendTo(hSocket, d, QAX_CMD_USER_TYPE, reinterpret_cast<const char*>(data), len, ack);
}

int CSimCmdHub::SendScrambled(const sockaddr_in& to, const unsigned char* data, int len, unsigned ack)
{
    // The upper bound keeps the copy within buf; a refused length returns 0, just like a missing
    // key.
    if (len < 2 || len > QSA_CMD_MAX_DATA)
        return 0;
    unsigned char buf[QSA_CMD_MAX_DATA];
    memcpy(buf, data, (size_t)len);
    long h = 0;
    if (!m_Keys.Scramble(to, buf, len, &h))
        return 0;
    return SendPlain(h, to, buf, len, ack);
}

} // namespace simlive
