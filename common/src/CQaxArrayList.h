#pragma once
// A mutex-guarded growable array of pointers (capacity grows by half plus one).
#include "QaxLock.h"

class CQaxArrayList {
public:
    explicit CQaxArrayList(int capacity);
    virtual ~CQaxArrayList();
    CQaxArrayList(const CQaxArrayList&) = delete;
    CQaxArrayList& operator=(const CQaxArrayList&) = delete;

    int append(void* item);
    void* takeItem(int index);
    void* getItem(int index) const;
    int getCount() const { return m_nCount; }
    void clean();
    int getCapacity() const { return m_nCapacity; }

private:
    void** m_pItems;
    int m_nCapacity;
    int m_nCount;
    SimpleMutex m_lock;
};
