/*
 * Stores items side by side and moves them by assignment, so T needs a default constructor and
 * assignment. Insert shifts the tail up to open a gap and RemoveAtIndex shifts it down to close
 * one, which keeps the order of the rest. Each list owns its array, but items that are pointers
 * are not deleted with it.
 */
#pragma once
// QaxDS::List: a growable array held by value (0 -> 16 -> doubling).

namespace QaxDS {

template <class T>
class List {
public:
    List() : m_pArray(nullptr), m_nCount(0), m_nCapacity(0) {}
    ~List() { Clear(false); }
    List(const List& o) : m_pArray(nullptr), m_nCount(0), m_nCapacity(0) { CopyFrom(o); }
    List& operator=(const List& o)
    {
        if (this != &o) {
            Clear(false);
            CopyFrom(o);
        }
        return *this;
    }

    void Insert(const T& item) { Insert(item, m_nCount); }

    // Inserts before position index; an index at or past the end appends.
    void Insert(const T& item, unsigned index)
    {
        if (index > m_nCount)
            index = m_nCount;
        if (m_nCount == m_nCapacity) {
            // Growth moves the array, so references to items go stale: the 17th insert replaces 16
            // slots by 32.
            unsigned newCap = m_nCapacity == 0 ? 16 : m_nCapacity * 2;
            T* a = new T[newCap];
            for (unsigned i = 0; i < m_nCount; ++i)
                a[i] = m_pArray[i];
            delete[] m_pArray;
            m_pArray = a;
            m_nCapacity = newCap;
        }
        for (unsigned i = m_nCount; i > index; --i)
            m_pArray[i] = m_pArray[i - 1];
        m_pArray[index] = item;
        ++m_nCount;
    }

    void RemoveAtIndex(unsigned index)
    {
        if (index >= m_nCount)
            return;
        // The vacated last slot keeps its old value, so no destructor runs for the removed item
        // here.
        for (unsigned i = index; i + 1 < m_nCount; ++i)
            m_pArray[i] = m_pArray[i + 1];
        --m_nCount;
    }

    // keepSmall keeps an array of at most 512 slots for reuse.
    void Clear(bool keepSmall)
    {
        if (m_nCapacity == 0)
            return;
        if (!(keepSmall && m_nCapacity <= 512)) {
            delete[] m_pArray;
            m_pArray = nullptr;
            m_nCapacity = 0;
        }
        m_nCount = 0;
    }

    T& operator[](unsigned i) { return m_pArray[i]; }
    const T& operator[](unsigned i) const { return m_pArray[i]; }
    unsigned Size() const { return m_nCount; }
    unsigned Capacity() const { return m_nCapacity; }

private:
    void CopyFrom(const List& o)
    {
        for (unsigned i = 0; i < o.m_nCount; ++i)
            Insert(o.m_pArray[i]);
    }

    T* m_pArray;
    unsigned m_nCount;
    unsigned m_nCapacity;
};

} // namespace QaxDS
