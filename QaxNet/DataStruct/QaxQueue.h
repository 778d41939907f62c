#pragma once
// QaxDS::Queue: a growable ring (16 slots on first push, doubling when full).

namespace QaxDS {

template <class T>
class Queue {
public:
    Queue() : m_pArray(nullptr), m_nHead(0), m_nTail(0), m_nCapacity(0) {}
    ~Queue() { delete[] m_pArray; }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void Push(const T& item)
    {
        if (m_nCapacity == 0) {
            m_pArray = new T[16];
            m_nCapacity = 16;
            m_pArray[0] = item;
            m_nHead = 0;
            m_nTail = 1;
            return;
        }
        m_pArray[m_nTail] = item;
        m_nTail = (m_nTail + 1) % m_nCapacity;
        if (m_nTail == m_nHead) {
            // All slots used: double and lay the elements out from slot 0.
            T* a = new T[m_nCapacity * 2];
            for (unsigned i = 0; i < m_nCapacity; ++i)
                a[i] = m_pArray[(m_nHead + i) % m_nCapacity];
            delete[] m_pArray;
            m_pArray = a;
            m_nHead = 0;
            m_nTail = m_nCapacity;
            m_nCapacity *= 2;
        }
    }

    // The queue must not be empty.
    T Pop()
    {
        T v = m_pArray[m_nHead];
        m_nHead = (m_nHead + 1) % m_nCapacity;
        return v;
    }

    T& Peek() { return m_pArray[m_nHead]; }

    // Inserts at position index from the head (0: the next one popped).
    void PushAtHead(const T& item, unsigned index)
    {
        unsigned n = Size();
        if (index > n)
            index = n;
        Push(item); // makes room; the item lands at the tail
        for (unsigned pos = n; pos > index; --pos)
            At(pos) = At(pos - 1);
        At(index) = item;
    }

    void RemoveAtIndex(unsigned index)
    {
        unsigned n = Size();
        if (index >= n)
            return;
        for (unsigned pos = index; pos + 1 < n; ++pos)
            At(pos) = At(pos + 1);
        m_nTail = (m_nTail + m_nCapacity - 1) % m_nCapacity;
    }

    bool Find(const T& item) const
    {
        unsigned n = Size();
        for (unsigned pos = 0; pos < n; ++pos)
            if (m_pArray[(m_nHead + pos) % m_nCapacity] == item)
                return true;
        return false;
    }

    void Clear()
    {
        if (m_nCapacity > 32) {
            delete[] m_pArray;
            m_pArray = nullptr;
            m_nCapacity = 0;
        }
        m_nHead = 0;
        m_nTail = 0;
    }

    unsigned Size() const
    {
        if (m_nTail >= m_nHead)
            return m_nTail - m_nHead;
        return m_nCapacity - m_nHead + m_nTail;
    }
    bool IsEmpty() const { return m_nHead == m_nTail; }
    unsigned Capacity() const { return m_nCapacity; }
    // Element at position i from the head.
    T& operator[](unsigned i) { return At(i); }

private:
    T& At(unsigned pos) { return m_pArray[(m_nHead + pos) % m_nCapacity]; }

    T* m_pArray;
    unsigned m_nHead;
    unsigned m_nTail;
    unsigned m_nCapacity;
};

} // namespace QaxDS
