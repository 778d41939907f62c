/*
 * Maps socket ids onto ordered-stream objects for listening, accepting and sending. Each call
 * first checks that a peer exists, then keeps its pin until it returns, because the stream pointer
 * is only good while the pin holds the transport.
 */
#include "QSAStream.h"

#include "CUTCP.h"
#include "QSA.h"
#include "QSASocketTable.h"

using namespace QaxNet;

namespace {

CUTCP* Stream(const CQSAPin& pin)
{
    return pin ? dynamic_cast<CUTCP*>(pin.get()) : nullptr;
}

} // namespace

namespace QSA {

int QSAListen(long id, int backlog)
{
    if (!QSAGetPeer())
        return 10093;
    CQSAPin pin = QSAPinSocket(id, QSA_UTCP);
    CUTCP* s = Stream(pin);
    if (!s)
        return 10038;
    return s->Listen(backlog);
}

long QSAAccept(long id)
{
    if (!QSAGetPeer())
        return 10093;
    CQSAPin pin = QSAPinSocket(id, QSA_UTCP);
    CUTCP* s = Stream(pin);
    if (!s || !s->IsListening())
        return -1;
    return s->AcceptChild();
}

int QSASend(long id, const char* data, int len)
{
    if (!QSAGetPeer())
        return -1;
    CQSAPin pin = QSAPinSocket(id, QSA_UTCP);
    CUTCP* s = Stream(pin);
    if (!s)
        return -1;
    return s->Send(data, len);
}

} // namespace QSA
