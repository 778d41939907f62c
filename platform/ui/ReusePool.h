#pragma once
// Idle cells kept by reuse identifier for the lists that reuse them
// (inside the library only). Bounded: a data source that never dequeues
// cannot make it grow without end.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

template <class Cell>
class ReusePool {
public:
    explicit ReusePool(size_t limitPerIdentifier) : m_limit(limitPerIdentifier) {}

    // Cells without an identifier are not kept.
    void put(const std::shared_ptr<Cell>& cell)
    {
        const std::string& id = cell->reuseIdentifier();
        if (id.empty())
            return;
        auto& idle = m_idle[id];
        if (idle.size() < m_limit && std::find(idle.begin(), idle.end(), cell) == idle.end())
            idle.push_back(cell);
    }
    // The cell that went idle last (prepared for reuse), or nullptr. With
    // rank: the one that went idle last among those ranked highest.
    std::shared_ptr<Cell> take(const std::string& id, const std::function<int(const Cell&)>& rank = nullptr)
    {
        auto it = m_idle.find(id);
        if (it == m_idle.end() || it->second.empty())
            return nullptr;
        auto& idle = it->second;
        size_t at = idle.size() - 1;
        if (rank) {
            int best = rank(*idle[at]);
            for (size_t i = at; i-- > 0;)
                if (int r = rank(*idle[i]); r > best) {
                    best = r;
                    at = i;
                }
        }
        std::shared_ptr<Cell> cell = idle[at];
        idle.erase(idle.begin() + (long)at);
        cell->prepareForReuse();
        return cell;
    }
    size_t count(const std::string& id) const
    {
        auto it = m_idle.find(id);
        return it == m_idle.end() ? 0 : it->second.size();
    }

private:
    size_t m_limit;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> m_idle;
};

} // namespace ui
