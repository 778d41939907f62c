#pragma once
// The process-wide pools of the UDP peer: the byte allocator for send
// records and datagram copies, and the block pools behind the ordered
// stream's ring buffers. The peer derives from CQaxPeerPools, so these are
// also reached as QaxNetPeer::sm_Bytepool, ::sm_SendBufPool, ::sm_RecvBufPool.
#include "QaxBytePool.h"
#include "QaxMemoryPool.h"

namespace QaxNet {

enum { QAX_SEND_BUF_SIZE = 45000, QAX_RECV_BUF_SIZE = 90000 };

struct stSendBufBlock {
    unsigned char data[QAX_SEND_BUF_SIZE];
};
struct stRecvBufBlock {
    unsigned char data[QAX_RECV_BUF_SIZE];
};

class CQaxPeerPools {
public:
    static QaxDS::BytePool sm_Bytepool;
    // Pages of 16384 bytes until the peer sets them to 450000 and 900000.
    static QaxDS::MemoryTSFPool<stSendBufBlock> sm_SendBufPool;
    static QaxDS::MemoryTSFPool<stRecvBufBlock> sm_RecvBufPool;
};

} // namespace QaxNet
