/*
 * Maps socket ids to untyped object pointers with a kind, each held in a small pooled record. One
 * lock guards the map, the pool and the id counter. The table never owns the objects: removing or
 * resetting gives back records only, and callers must cast by kind.
 */
#include "QSASocketTable.h"

namespace QaxNet {

CQSASocketTable::CQSASocketTable() : m_nNextId(QSA_ID_FIRST)
{
    m_pool.SetPageSize(16384);
}

CQSASocketTable::~CQSASocketTable()
{
    Reset(0);
}

long CQSASocketTable::NextId()
{
    CQaxAutoLock l(m_lock);
    if (m_nNextId > QSA_ID_LAST || m_nNextId < QSA_ID_FIRST)
        m_nNextId = QSA_ID_FIRST;
    long id = m_nNextId;
    // Skips ids still in use after the counter has started over: with the first two taken, the
    // third is returned. The id is not reserved until Insert.
    while (m_map.Has(id))
        ++id;
    m_nNextId = id + 1;
    return id;
}

bool CQSASocketTable::Insert(long id, void* obj, int kind)
{
    CQaxAutoLock l(m_lock);
    if (m_map.Has(id))
        return false;
    Socket* s = m_pool.Allocate();
    if (!s)
        return false;
    s->pObj = obj;
    s->nType = kind;
    m_map.Set(id, s);
    return true;
}

void* CQSASocketTable::Get(long id, int kind)
{
    CQaxAutoLock l(m_lock);
    if (!m_map.Has(id))
        return nullptr;
    Socket* s = m_map.Get(id);
    if (kind && s->nType != kind)
        return nullptr;
    return s->pObj;
}

int CQSASocketTable::KindOf(long id)
{
    CQaxAutoLock l(m_lock);
    return m_map.Has(id) ? m_map.Get(id)->nType : 0;
}

void* CQSASocketTable::Remove(long id)
{
    CQaxAutoLock l(m_lock);
    if (!m_map.Has(id))
        return nullptr;
    Socket* s = m_map.Pop(id);
    // Read before the release, because the pool may reuse the record afterwards.
    void* obj = s->pObj;
    m_pool.Release(s);
    return obj;
}

unsigned CQSASocketTable::Size()
{
    CQaxAutoLock l(m_lock);
    return m_map.Size();
}

void CQSASocketTable::Reset(long nextId)
{
    CQaxAutoLock l(m_lock);
    for (unsigned i = 0; i < m_map.Size(); ++i)
        m_pool.Release(m_map[i]);
    m_map.Clear();
    m_nNextId = nextId;
}

void CQSASocketTable::SetNextId(long nextId)
{
    CQaxAutoLock l(m_lock);
    m_nNextId = nextId;
}

long CQSASocketTable::PeekNextId()
{
    CQaxAutoLock l(m_lock);
    return m_nNextId;
}

} // namespace QaxNet
