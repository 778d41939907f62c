#pragma once
// QaxDS::OrderedList: a List kept in ascending order by a key comparison.
// The comparison returns <0 when the key sorts before the element, 0 when
// equal and >0 when after. Keys are unique.
#include "QaxList.h"

namespace QaxDS {

template <class K, class T, int (*Cmp)(const K&, const T&)>
class OrderedList {
public:
    // Binary search; returns the index of the key (exists true) or the
    // insertion point (exists false).
    unsigned GetIndexFromKey(const K& key, bool* exists) const
    {
        *exists = false;
        unsigned n = m_list.Size();
        if (n == 0)
            return 0;
        long low = 0, high = (long)n - 1;
        long probe = (long)n / 2;
        for (;;) {
            int r = Cmp(key, m_list[(unsigned)probe]);
            if (r == 0) {
                *exists = true;
                return (unsigned)probe;
            }
            if (r < 0)
                high = probe - 1;
            else
                low = probe + 1;
            if (high < low)
                return (unsigned)low;
            probe = low + (high - low) / 2;
        }
    }

    // Returns the index stored at, or -1 when the key is already present
    // (nothing is stored then).
    int Insert(const K& key, const T& item, bool /*assertOnDuplicate*/ = false)
    {
        bool exists;
        unsigned idx = GetIndexFromKey(key, &exists);
        if (exists)
            return -1;
        m_list.Insert(item, idx);
        return (int)idx;
    }

    void RemoveAtIndex(unsigned i) { m_list.RemoveAtIndex(i); }
    void Clear(bool keepSmall) { m_list.Clear(keepSmall); }
    T& operator[](unsigned i) { return m_list[i]; }
    const T& operator[](unsigned i) const { return m_list[i]; }
    unsigned Size() const { return m_list.Size(); }

private:
    List<T> m_list;
};

} // namespace QaxDS
