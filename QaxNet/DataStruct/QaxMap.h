/*
 * Searches the sorted nodes in logarithmic time, so walking by index visits the keys in ascending
 * order. Adding a new key and deleting one shift the nodes behind it. Indexes and references into
 * the map therefore hold only until the next insertion or removal.
 */
#pragma once
// QaxDS::Map: (key, value) nodes in one sorted array, found by binary search.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "QaxOrderedList.h"

namespace QaxDS {

// -1 when a < b, 0 when equal, 1 otherwise. Numbers and pointers compare by
// value (unsigned kinds as unsigned); structured keys compare their bytes in
// storage order.
template <class K>
int defaultMapKeyComparison(const K& a, const K& b)
{
    if constexpr (std::is_arithmetic_v<K> || std::is_enum_v<K>) {
        if (a < b)
            return -1;
        return a == b ? 0 : 1;
    } else if constexpr (std::is_pointer_v<K>) {
        uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
        if (x < y)
            return -1;
        return x == y ? 0 : 1;
    } else {
        // This is not numeric order: on a little-endian machine a field holding 256 (bytes 00 01)
        // sorts before one holding 1 (bytes 01 00). Padding bytes count too, so a key type with
        // padding must be zeroed before it is filled.
        int r = memcmp(&a, &b, sizeof(K));
        if (r < 0)
            return -1;
        return r == 0 ? 0 : 1;
    }
}

template <class K, class V>
struct MapNode {
    K mapNodeKey;
    V mapNodeData;
};

template <class K, class V, int (*KeyCmp)(const K&, const K&) = defaultMapKeyComparison<K>>
class Map {
public:
    typedef MapNode<K, V> Node;

    // OrderedList compares a key with a stored element; this takes the key out of the node so that
    // KeyCmp sees two keys.
    static int NodeComparisonFunc(const K& key, const Node& node) { return KeyCmp(key, node.mapNodeKey); }

    bool Has(const K& key) const
    {
        bool exists;
        m_nodes.GetIndexFromKey(key, &exists);
        return exists;
    }

    // The key must be present (test Has first).
    V& Get(const K& key)
    {
        bool exists;
        return m_nodes[m_nodes.GetIndexFromKey(key, &exists)].mapNodeData;
    }

    void Set(const K& key, const V& value)
    {
        bool exists;
        unsigned idx = m_nodes.GetIndexFromKey(key, &exists);
        // A present key has its value overwritten in place, because OrderedList's Insert stores
        // nothing for a duplicate.
        if (exists) {
            m_nodes[idx].mapNodeData = value;
            return;
        }
        Node n;
        n.mapNodeKey = key;
        n.mapNodeData = value;
        m_nodes.Insert(key, n);
    }

    bool Delete(const K& key)
    {
        bool exists;
        unsigned idx = m_nodes.GetIndexFromKey(key, &exists);
        if (!exists)
            return false;
        m_nodes.RemoveAtIndex(idx);
        return true;
    }

    // The key must be present.
    V Pop(const K& key)
    {
        bool exists;
        unsigned idx = m_nodes.GetIndexFromKey(key, &exists);
        V v = m_nodes[idx].mapNodeData;
        m_nodes.RemoveAtIndex(idx);
        return v;
    }

    // For an absent key this is its insertion point, which may equal Size(), so the result does
    // not prove presence.
    unsigned GetIndexAtKey(const K& key) const
    {
        bool exists;
        return m_nodes.GetIndexFromKey(key, &exists);
    }

    void RemoveAtIndex(unsigned i) { m_nodes.RemoveAtIndex(i); }
    unsigned Size() const { return m_nodes.Size(); }
    V& operator[](unsigned i) { return m_nodes[i].mapNodeData; }
    const V& operator[](unsigned i) const { return m_nodes[i].mapNodeData; }
    const K& GetKeyAtIndex(unsigned i) const { return m_nodes[i].mapNodeKey; }
    void Clear(bool keepSmall = false) { m_nodes.Clear(keepSmall); }

private:
    OrderedList<K, Node, &Map::NodeComparisonFunc> m_nodes;
};

} // namespace QaxDS
