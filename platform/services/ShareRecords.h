#pragma once
// The kits' records of what they sent: a bounded list (the oldest dropped
// first) whose entries keep an id, so that a service's answer arriving
// later finds its record, or nothing when the record has gone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace svc {

// POSTs body as JSON to url; done gets the reply's integer field, or -1
// when no reply of the service's shape came (main loop).
void postForCode(const std::string& url, const fnd::Json& body, const char* field, std::function<void(int code)> done);

template <class T>
class RecordList {
public:
    explicit RecordList(size_t max) : m_max(max) {}

    uint64_t add(T record)
    {
        if (m_items.size() >= m_max) {
            m_items.erase(m_items.begin());
            m_first++;
        }
        m_items.push_back(std::move(record));
        return m_first + m_items.size() - 1;
    }
    T* find(uint64_t id)
    {
        return id >= m_first && id - m_first < m_items.size() ? &m_items[id - m_first] : nullptr;
    }
    const std::vector<T>& items() const { return m_items; }
    void clear()
    {
        m_first += m_items.size();
        m_items.clear();
    }

private:
    size_t m_max;
    uint64_t m_first = 0; // id of m_items[0]
    std::vector<T> m_items;
};

} // namespace svc
