/*
 * Keeps one key per server address and port in a list, next to a record of which servers were
 * asked lately. Each public method holds the one lock throughout, so an index from IndexOf stays
 * valid until it is used. NoteRequest belongs before the reply, IsExpected judges the reply, and
 * Add stores the key without asking IsExpected itself.
 */
#include "CQaxServerKeys.h"

#include "QaxThread.h"
#include "QaxLiveAddr.h"

namespace QAX_MAR_CMD_SOCKET {

void CQaxServerKeys::NoteRequest(uint32_t ipNet, uint16_t portNet)
{
    CQaxAutoLock l(m_lock);
    m_asked.Asked(QaxAddrToSockaddr(ipNet, portNet), GetTimeMS());
}

int CQaxServerKeys::IsExpected(uint32_t ipNet, uint16_t portNet)
{
    CQaxAutoLock l(m_lock);
    return m_asked.IsExpected(QaxAddrToSockaddr(ipNet, portNet), GetTimeMS()) ? 1 : 0;
}

// Under the lock.
int CQaxServerKeys::IndexOf(uint32_t ipNet, uint32_t portNet)
{
    for (unsigned i = 0; i < m_list.Size(); ++i)
        if (m_list[i].dwIP == ipNet && m_list[i].dwPort == portNet)
            return (int)i;
    return -1;
}

int CQaxServerKeys::Find(uint32_t ipNet, uint32_t portNet, stServerDKey* pOut)
{
    CQaxAutoLock l(m_lock);
    int i = IndexOf(ipNet, portNet);
    if (i < 0)
        return 0;
    if (pOut)
        *pOut = m_list[(unsigned)i];
    return 1;
}

int CQaxServerKeys::Add(const stServerDKey& entry)
{
    CQaxAutoLock l(m_lock);
    // Search and insert share one hold of the lock, so two replies arriving together cannot both
    // append. Replacing a key takes a Forget first.
    if (IndexOf(entry.dwIP, entry.dwPort) >= 0)
        return 0;
    m_list.Insert(entry);
    return 1;
}

int CQaxServerKeys::Forget(uint32_t ipNet, uint32_t portNet)
{
    CQaxAutoLock l(m_lock);
    int i = IndexOf(ipNet, portNet);
    if (i < 0)
        return 0;
    m_list.RemoveAtIndex((unsigned)i);
    return 1;
}

unsigned CQaxServerKeys::Size()
{
    CQaxAutoLock l(m_lock);
    return m_list.Size();
}

void CQaxServerKeys::Clear()
{
    CQaxAutoLock l(m_lock);
    m_list.Clear(false);
}

} // namespace QAX_MAR_CMD_SOCKET
