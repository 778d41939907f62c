/*
 * Finds the place for each element by binary search and shifts the later ones up to make room. Key
 * and element share a slot, so they move together. Capacity follows the size in both directions:
 * inserts grow the array when it is full and removals may shrink it, so references to elements do
 * not outlast either call.
 */
#pragma once
// QaxDS::Multilist, ordered kind: elements kept sorted by a key the owner
// gives with each insert; equal keys are allowed.

namespace QaxDS {

enum MultilistType { ML_ORDERED_LIST = 1 };

template <int ListType, class T, class K, class IndexT = unsigned>
class Multilist {
    static_assert(ListType == ML_ORDERED_LIST, "only the ordered kind exists");

public:
    Multilist()
        : m_pArray(nullptr), m_nSize(0), m_nCapacity(0), m_nQueueHead(0), m_nQueueTail(0),
          m_nPreallocationSize(0), m_bSorted(true), m_bAscending(true)
    {
    }
    ~Multilist() { delete[] m_pArray; }
    Multilist(const Multilist&) = delete;
    Multilist& operator=(const Multilist&) = delete;

    // Does not reorder what is stored; set it while the list is empty, or the binary search goes
    // wrong.
    void SetSortOrder(bool ascending) { m_bAscending = ascending; }
    void Preallocate(IndexT n)
    {
        // The count is also a floor: DeallocateIfNeeded does not shrink while the size is at or
        // below it.
        m_nPreallocationSize = n;
        if (n > m_nCapacity)
            ReallocToSize(n);
    }

    IndexT GetIndexFromKeyInSortedList(const K& key, bool* found) const
    {
        *found = false;
        long low = 0, high = (long)m_nSize - 1;
        while (low <= high) {
            long mid = low + (high - low) / 2;
            const K& k = m_pArray[mid].key;
            if (k == key) {
                *found = true;
                return (IndexT)mid;
            }
            // For keys 9, 5, 1 in descending order, searching 7 meets 5 and goes left, then meets
            // 9 and goes right, and ends at insertion point 1.
            bool keyAfter = m_bAscending ? (k < key) : (key < k);
            if (keyAfter)
                low = mid + 1;
            else
                high = mid - 1;
        }
        return (IndexT)low;
    }

    // Inserts at the key's place; with an equal key the new element goes
    // before the one found.
    void InsertInOrderedList(const T& element, const K& key)
    {
        ReallocateIfNeeded();
        bool found;
        IndexT idx = GetIndexFromKeyInSortedList(key, &found);
        for (IndexT i = m_nSize; i > idx; --i)
            m_pArray[i] = m_pArray[i - 1];
        m_pArray[idx].element = element;
        m_pArray[idx].key = key;
        ++m_nSize;
    }

    void RemoveAtIndex(IndexT index)
    {
        if (index >= m_nSize)
            return;
        for (IndexT i = index; i + 1 < m_nSize; ++i)
            m_pArray[i] = m_pArray[i + 1];
        --m_nSize;
        DeallocateIfNeeded();
    }

    void ReallocateIfNeeded()
    {
        if (m_nSize < m_nCapacity)
            return;
        IndexT cap;
        // From empty the capacity runs 32, 64 and so on to 131072, then rises by 65536 a time to
        // limit the unused space.
        if (m_nCapacity < 16)
            cap = 32;
        else if (m_nCapacity <= 65536)
            cap = m_nCapacity * 2;
        else
            cap = m_nCapacity + 65536;
        ReallocToSize(cap);
    }

    void DeallocateIfNeeded()
    {
        // At capacity 512 the array shrinks once the size falls to 169, to 338 slots. The gap
        // between a third and a half keeps alternating inserts and removals from reallocating each
        // time.
        if (m_nCapacity >= 512 && m_nSize < m_nCapacity / 3 && m_nSize > m_nPreallocationSize)
            ReallocToSize(m_nSize * 2);
    }

    void ReallocToSize(IndexT n)
    {
        Slot* a = new Slot[n];
        IndexT keep = m_nSize < n ? m_nSize : n;
        for (IndexT i = 0; i < keep; ++i)
            a[i] = m_pArray[i];
        delete[] m_pArray;
        m_pArray = a;
        m_nSize = keep;
        m_nCapacity = n;
    }

    // An array of 128 slots or more is kept for reuse whatever the argument.
    void Clear(bool deallocateSmall)
    {
        m_nSize = 0;
        m_nQueueHead = 0;
        m_nQueueTail = 0;
        m_bSorted = true;
        if (deallocateSmall && m_nCapacity < 128) {
            delete[] m_pArray;
            m_pArray = nullptr;
            m_nCapacity = 0;
        }
    }

    T& operator[](IndexT i) { return m_pArray[i].element; }
    const K& GetKeyAtIndex(IndexT i) const { return m_pArray[i].key; }
    IndexT Size() const { return m_nSize; }
    IndexT Capacity() const { return m_nCapacity; }

private:
    struct Slot {
        T element;
        K key;
    };

    Slot* m_pArray;
    IndexT m_nSize;
    IndexT m_nCapacity;
    IndexT m_nQueueHead;
    IndexT m_nQueueTail;
    IndexT m_nPreallocationSize;
    bool m_bSorted;
    bool m_bAscending;
};

} // namespace QaxDS
