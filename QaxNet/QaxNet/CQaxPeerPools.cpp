/*
 * Defines the storage of the static pools that CQaxBuffer draws on.
 */
#include "CQaxPeerPools.h"

namespace QaxNet {

QaxDS::BytePool CQaxPeerPools::sm_Bytepool;
QaxDS::MemoryTSFPool<stSendBufBlock> CQaxPeerPools::sm_SendBufPool;
QaxDS::MemoryTSFPool<stRecvBufBlock> CQaxPeerPools::sm_RecvBufPool;

} // namespace QaxNet
