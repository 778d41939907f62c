#include "QaxPeerAdmission.h"

#include <arpa/inet.h>

#include "CQaxSocket.h"

bool QaxIsDevicePeer(uint32_t addr)
{
    if (ntohl(addr) == INADDR_LOOPBACK)
        return true;
    char texts[CQaxSocket::MAX_LOCAL_IP][CQaxSocket::IP_TEXT_SIZE];
    uint32_t own[CQaxSocket::MAX_LOCAL_IP];
    CQaxSocket::GetMyIP(texts, own);
    for (int i = 0; i < CQaxSocket::MAX_LOCAL_IP && own[i] != 0; ++i)
        if (own[i] == addr)
            return true;
    return false;
}

bool QaxIsPrivatePeer(uint32_t addr)
{
    uint32_t a = ntohl(addr);
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

bool QaxIsAdmittedPeer(uint32_t addr)
{
    return QaxIsPrivatePeer(addr) || QaxIsDevicePeer(addr);
}
