// Where the transport sockets of the socket interface are made. Each
// transport adds its kind to the switch below: kind 1 (QSA_UTCP) the ordered
// stream, kind 2 (QSA_UMTP) the piece exchange.
#include "CUMTP.h"
#include "CUTCP.h"
#include "QSASocketTable.h"

namespace QaxNet {

namespace {
PFN_QSA_MAKE_TRANSPORT g_pfnTestMaker = nullptr;
}

void QSASetTransportMakerForTest(PFN_QSA_MAKE_TRANSPORT fn)
{
    g_pfnTestMaker = fn;
}

CQSATransport* QSANewTransport(QaxNetPeer* peer, int kind)
{
    if (g_pfnTestMaker)
        return g_pfnTestMaker(peer, kind);
    switch (kind) {
    case QSA_UTCP: {
        CUTCP* s = new CUTCP();
        if (s->Create(peer) != 0) {
            delete s;
            return nullptr;
        }
        return s;
    }
    case QSA_UMTP: {
        CUMTP* s = new CUMTP;
        if (!s->Create(peer)) {
            delete s;
            return nullptr;
        }
        return s;
    }
    default:
        return nullptr;
    }
}

} // namespace QaxNet
