#pragma once
// Which sources of each block were already handed to the block scheduler,
// so that a source is posted once per block and a block gets at most 50 of
// them (at most 41 behind NAT, unless forced: sources behind NAT cost a hole
// each). Not locked: it lives inside a channel record, under the channel
// lock.
#include <cstdint>

#include "QaxDS.h"
#include "QaxLiveAddr.h"
#include "QaxTreeKey.h"

class CQaxMsgedSources {
public:
    enum { MAX_PER_BLOCK = 50, MAX_NAT_PER_BLOCK = 41 };

    CQaxMsgedSources() = default;
    ~CQaxMsgedSources();
    CQaxMsgedSources(const CQaxMsgedSources&) = delete;
    CQaxMsgedSources& operator=(const CQaxMsgedSources&) = delete;

    // 0 when the source is to be posted (it is noted then); 1 when it was
    // posted before or the block has its share. The limits count the
    // sources noted before this one; a source that is not posted is not
    // noted, so a later forced offer can still post it.
    int Check(const TreeKey& md5, uint32_t peerKey, const stQaxAddr& addr, int force);

    // Forgets a block (completed, failed, skipped or gone from the list).
    void Free(const TreeKey& md5);
    void Clear();

    // Sources noted for a block; blocks with an entry.
    unsigned Count(const TreeKey& md5) const;
    unsigned Blocks() const { return m_Map.Size(); }

private:
    typedef QaxDS::Map<uint32_t, stQaxAddr> PeerKeys;
    QaxDS::Map<TreeKey, PeerKeys*> m_Map;
};
