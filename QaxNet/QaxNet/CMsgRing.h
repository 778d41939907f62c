#pragma once
// A bounded first-in first-out ring for many producers and many consumers
// without a lock: each slot carries a sequence number that says whether it
// may be filled or taken, and producers and consumers each claim their next
// position with one compare-and-swap. A count admits at most `limit` jobs,
// so the ring (larger than any limit) never runs out of slots; it also gives
// the number of jobs waiting.
#include <sched.h>

#include <atomic>
#include <cstdint>

namespace QaxNet {

template <class T, unsigned kSlots>
class CMsgRing {
    static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

public:
    CMsgRing()
    {
        for (unsigned i = 0; i < kSlots; ++i)
            m_slots[i].seq.store(i, std::memory_order_relaxed);
    }
    CMsgRing(const CMsgRing&) = delete;
    CMsgRing& operator=(const CMsgRing&) = delete;

    // False when `limit` jobs are already waiting (limit below kSlots).
    bool Push(const T& v, int limit)
    {
        if (m_count.fetch_add(1) >= limit) {
            m_count.fetch_sub(1);
            return false;
        }
        uint64_t pos = m_tail.load(std::memory_order_relaxed);
        Slot* s;
        for (;;) {
            s = &m_slots[pos & (kSlots - 1)];
            uint64_t seq = s->seq.load(std::memory_order_acquire);
            int64_t dif = (int64_t)(seq - pos);
            if (dif == 0) {
                if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (dif < 0) {
                // The slot's last job was taken, but its consumer has not let
                // go of it yet: a moment's wait.
                sched_yield();
                pos = m_tail.load(std::memory_order_relaxed);
            } else {
                pos = m_tail.load(std::memory_order_relaxed);
            }
        }
        s->value = v;
        s->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    // False when nothing is ready; *left is how many jobs wait after this one.
    bool Pop(T* out, int* left)
    {
        uint64_t pos = m_head.load(std::memory_order_relaxed);
        Slot* s;
        for (;;) {
            s = &m_slots[pos & (kSlots - 1)];
            uint64_t seq = s->seq.load(std::memory_order_acquire);
            int64_t dif = (int64_t)(seq - (pos + 1));
            if (dif == 0) {
                if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (dif < 0) {
                return false; // empty, or its producer is still writing it
            } else {
                pos = m_head.load(std::memory_order_relaxed);
            }
        }
        *out = s->value;
        s->seq.store(pos + kSlots, std::memory_order_release);
        int n = m_count.fetch_sub(1) - 1;
        if (left)
            *left = n;
        return true;
    }

    // Jobs admitted and not yet taken.
    int Size() const { return m_count.load(); }

private:
    struct Slot {
        std::atomic<uint64_t> seq;
        T value;
    };
    Slot m_slots[kSlots];
    alignas(64) std::atomic<uint64_t> m_head{0};
    alignas(64) std::atomic<uint64_t> m_tail{0};
    alignas(64) std::atomic<int> m_count{0};
};

} // namespace QaxNet
