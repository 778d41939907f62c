/*
 * Remembers which sources were already noted for each block: Check returns 0 when it records a new
 * one and 1 when the source is known or over a limit. The map owns the inner tables, and no lock
 * is taken here, so callers must serialise their calls.
 */
#include "CQaxMsgedSources.h"

CQaxMsgedSources::~CQaxMsgedSources()
{
    Clear();
}

int CQaxMsgedSources::Check(const TreeKey& md5, uint32_t peerKey, const stQaxAddr& addr, int force)
{
    if (!m_Map.Has(md5)) {
        PeerKeys* keys = new PeerKeys();
        keys->Set(peerKey, addr);
        m_Map.Set(md5, keys);
        return 0;
    }
    PeerKeys* keys = m_Map.Get(md5);
    if (keys->Has(peerKey))
        return 1;
    unsigned n = keys->Size();
    if (n >= MAX_PER_BLOCK)
        return 1;
    // n counts all sources of the block, not just those behind NAT. force lifts this limit but not
    // MAX_PER_BLOCK.
    if (addr.bKind == QAX_ADDR_KIND_NAT && n >= MAX_NAT_PER_BLOCK && !force)
        return 1;
    keys->Set(peerKey, addr);
    return 0;
}

void CQaxMsgedSources::Free(const TreeKey& md5)
{
    if (!m_Map.Has(md5))
        return;
    delete m_Map.Pop(md5);
}

void CQaxMsgedSources::Clear()
{
    // The map holds plain pointers, so the tables are deleted before the entries go.
    for (unsigned i = 0; i < m_Map.Size(); ++i)
        delete m_Map[i];
    m_Map.Clear();
}

unsigned CQaxMsgedSources::Count(const TreeKey& md5) const
{
    if (!m_Map.Has(md5))
        return 0;
    return const_cast<QaxDS::Map<TreeKey, PeerKeys*>&>(m_Map).Get(md5)->Size();
}
