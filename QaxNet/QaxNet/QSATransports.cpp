// Where the transport sockets of the socket interface are made. Each
// transport adds its kind here: kind 1 (QSA_UTCP) the ordered stream,
// kind 2 (QSA_UMTP) the piece exchange.
#include "QSASocketTable.h"

namespace QaxNet {

CQSATransport* QSANewTransport(QaxNetPeer* peer, int kind)
{
    switch (kind) {
    default:
        return nullptr;
    }
}

} // namespace QaxNet
