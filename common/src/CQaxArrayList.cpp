/*
 * Keeps pointers in the order they were appended, in one block that is replaced by a larger one
 * when full. The objects pointed to are never deleted here.
 */
#include "CQaxArrayList.h"

#include <cstring>

CQaxArrayList::CQaxArrayList(int capacity) : m_nCount(0)
{
    m_nCapacity = capacity < 1 ? 2 : capacity;
    m_pItems = new void*[m_nCapacity]();
}

CQaxArrayList::~CQaxArrayList()
{
    delete[] m_pItems;
}

int CQaxArrayList::append(void* item)
{
    // Null is refused because takeItem and getItem return it for "no such item".
    if (!item)
        return -1;
    CQaxAutoLock l(m_lock);
    if (m_nCount == m_nCapacity) {
        // From 2 the capacity goes to 4, 7 and 11. The added one lets a capacity of 1 grow at all.
        int cap = m_nCapacity * 3 / 2 + 1;
        void** a = new void*[cap]();
        memcpy(a, m_pItems, sizeof(void*) * m_nCount);
        delete[] m_pItems;
        m_pItems = a;
        m_nCapacity = cap;
    }
    m_pItems[m_nCount++] = item;
    return 0;
}

void* CQaxArrayList::takeItem(int index)
{
    CQaxAutoLock l(m_lock);
    if (index == -1)
        index = m_nCount - 1;
    if (index < 0 || index >= m_nCount)
        return nullptr;
    void* item = m_pItems[index];
    // Closes the gap so that the order holds; for the last item the length is zero.
    memmove(m_pItems + index, m_pItems + index + 1, sizeof(void*) * (m_nCount - index - 1));
    m_pItems[--m_nCount] = nullptr;
    return item;
}

void* CQaxArrayList::getItem(int index) const
{
    if (index == -1)
        index = m_nCount - 1;
    if (index < 0 || index >= m_nCount)
        return nullptr;
    return m_pItems[index];
}

void CQaxArrayList::clean()
{
    CQaxAutoLock l(m_lock);
    m_nCount = 0;
    // The block keeps its capacity for reuse.
    memset(m_pItems, 0, sizeof(void*) * m_nCapacity);
}
