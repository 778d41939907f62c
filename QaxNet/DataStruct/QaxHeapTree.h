/*
 * Keeps entries in one array laid out as a binary tree, the children of i at 2i+1 and 2i+2, so the
 * smallest key sits at index 0. Push lifts a new entry and Pop sinks the last one along a single
 * path to restore that order. The array is allocated once, and nothing here locks.
 */
#pragma once
// HeapTree: a fixed-capacity binary min-heap of (64-bit key, value).
#include <cstdint>

template <class V>
class HeapTree {
public:
    struct Entry {
        uint64_t key;
        V value;
    };

    // Capacity 0 still allocates one slot, but Push then refuses every entry.
    explicit HeapTree(unsigned capacity) : m_pArray(new Entry[capacity ? capacity : 1]), m_nSize(0), m_nCapacity(capacity) {}
    ~HeapTree() { delete[] m_pArray; }
    HeapTree(const HeapTree&) = delete;
    HeapTree& operator=(const HeapTree&) = delete;

    // 1 when stored, 0 when the heap is full.
    int Push(uint64_t key, const V& value)
    {
        if (m_nSize == m_nCapacity)
            return 0;
        unsigned i = m_nSize++;
        m_pArray[i].key = key;
        m_pArray[i].value = value;
        while (i > 0) {
            unsigned parent = (i - 1) / 2;
            // An entry whose key equals its parent's stays below it. From index 4 the comparisons
            // go to index 1, then 0.
            if (!(m_pArray[i].key < m_pArray[parent].key))
                break;
            Swap(i, parent);
            i = parent;
        }
        return 1;
    }

    // Removes the root; the heap must not be empty.
    void Pop()
    {
        if (m_nSize == 0)
            return;
        if (m_nSize == 1) {
            m_nSize = 0;
            return;
        }
        m_pArray[0] = m_pArray[--m_nSize];
        unsigned i = 0;
        for (;;) {
            unsigned l = 2 * i + 1, r = 2 * i + 2;
            if (l >= m_nSize)
                break;
            uint64_t k = m_pArray[i].key;
            if (r < m_nSize) {
                if (k < m_pArray[l].key && k < m_pArray[r].key)
                    break;
                unsigned c = m_pArray[r].key < m_pArray[l].key ? r : l;
                Swap(i, c);
                i = c;
            } else {
                // A lone left child is the last entry of the array, so nothing lies deeper.
                if (m_pArray[l].key < k)
                    Swap(i, l);
                break;
            }
        }
    }

    // Unchecked: test Size first.
    Entry& Peek() { return m_pArray[0]; }
    unsigned Size() const { return m_nSize; }
    unsigned Capacity() const { return m_nCapacity; }
    Entry& operator[](unsigned i) { return m_pArray[i]; }

private:
    void Swap(unsigned a, unsigned b)
    {
        Entry t = m_pArray[a];
        m_pArray[a] = m_pArray[b];
        m_pArray[b] = t;
    }

    Entry* m_pArray;
    unsigned m_nSize;
    unsigned m_nCapacity;
};
