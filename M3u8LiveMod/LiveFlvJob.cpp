/*
 * Starts the FLV output of a request and supplies a paced send and a connection test. DoTS2Flv
 * turns both names into ids, hands the socket to the live client and maps its result code to a
 * reply.
 */
#include "LiveFlvJob.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "CQaxP2PLiveClient.h"
#include "CQaxSocket.h"
#include "ExeParam.h"
#include "LiveM3u8Reply.h"
#include "LiveModEntry.h"
#include "QaxSendPaced.h"

namespace {

const int kIdSize = 128;

} // namespace

int DoTS2Flv(ExeParam* p)
{
    p->iOutLen = 0;
    p->pOutData = nullptr;
    CQaxP2PLiveClient* c = LiveModClient();
    if (!p->pSocket || !c)
        return -1;
    int len = p->iInLen > 0 ? p->iInLen : 0;
    std::string t(p->pInData, strnlen(p->pInData, (size_t)len));
    char channel[kIdSize], client[kIdSize];
    if (ParseOneValue(t.c_str(), channel, kIdSize, "ChannelID=") != 0 ||
        ParseOneValue(t.c_str(), client, kIdSize, "ClientID=") != 0)
        return -1;
    int a = c->LiveGetFLVStream(LiveTextId(client), LiveTextId(channel), p->pSocket);
    char* out = nullptr;
    int outLen = 0;
    // Code 0 yields -1 here and leaves the output empty; a nonzero code puts a new reply buffer in
    // it.
    if (ProcessErrorCode(a, &out, &outLen) == 0) {
        p->pOutData = out;
        p->iOutLen = outLen;
    }
    return 0;
}

int Send2(CQaxSocket* s, const char* data, int len, const std::atomic<uint8_t>* running)
{
    if (!s || !data || len < 1)
        return 0;
    static const stQaxPace kPace = {LIVE_FLV_SEND_CHUNK, LIVE_FLV_SEND_PAUSE_MS, 1};
    return QaxSendPaced(s, data, len, nullptr, 0, kPace, running);
}

bool LiveFlvConnected(CQaxSocket* s)
{
    if (!s || s->m_hSocket < 0 || !CQaxSocket::IsConnected(s->m_hSocket))
        return false;
    pollfd pf{s->m_hSocket, (short)(POLLIN | POLLRDHUP), 0};
    // The zero timeout makes this a glance, not a wait; a failed poll is not taken as a lost
    // player.
    if (poll(&pf, 1, 0) < 0)
        return true;
    if (pf.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
        return false;
    if (pf.revents & POLLIN) {
        // End of input: the player closed, or the server shut the
        // connection down. Bytes a player sends are left alone.
        char b;
        // Peeking leaves the byte in the socket; 0 means end of input, while -1 passes as
        // connected.
        ssize_t r = recv(s->m_hSocket, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0)
            return false;
    }
    return true;
}
