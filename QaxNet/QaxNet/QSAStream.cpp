#include "QSAStream.h"

#include "CUTCP.h"
#include "QSA.h"
#include "QSASocketTable.h"

using namespace QaxNet;

namespace {

CUTCP* Stream(long id)
{
    void* t = QSAGetSocket(id, QSA_UTCP);
    return t ? dynamic_cast<CUTCP*>(static_cast<CQSATransport*>(t)) : nullptr;
}

} // namespace

namespace QSA {

int QSAListen(long id, int backlog)
{
    if (!QSAGetPeer())
        return 10093;
    CUTCP* s = Stream(id);
    if (!s)
        return 10038;
    return s->Listen(backlog);
}

long QSAAccept(long id)
{
    if (!QSAGetPeer())
        return 10093;
    CUTCP* s = Stream(id);
    if (!s || !s->IsListening())
        return -1;
    return s->AcceptChild();
}

int QSASend(long id, const char* data, int len)
{
    if (!QSAGetPeer())
        return -1;
    CUTCP* s = Stream(id);
    if (!s)
        return -1;
    return s->Send(data, len);
}

} // namespace QSA
