/*
 * Tells the device's own addresses from others by comparing with loopback and an interface list
 * fetched anew on each call.
 */
#include "QaxPeerAdmission.h"

#include <arpa/inet.h>

#include "CQaxSocket.h"
#include "QaxNetPeer.h"

bool QaxIsDevicePeer(uint32_t addr)
{
    if (ntohl(addr) == INADDR_LOOPBACK)
        return true;
    char texts[CQaxSocket::MAX_LOCAL_IP][CQaxSocket::IP_TEXT_SIZE];
    uint32_t own[CQaxSocket::MAX_LOCAL_IP];
    CQaxSocket::GetMyIP(texts, own);
    // A zero entry ends the list, so address 0 never matches.
    for (int i = 0; i < CQaxSocket::MAX_LOCAL_IP && own[i] != 0; ++i)
        if (own[i] == addr)
            return true;
    return false;
}

bool QaxIsAdmittedPeer(uint32_t addr)
{
    // The peer layer's address class: 10/8, 172.16/12, 192.168/16 or 127.0.0.1.
    return QaxNet::QaxNetPeer::IsNATIP(addr) || QaxIsDevicePeer(addr);
}
