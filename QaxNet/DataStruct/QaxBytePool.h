#pragma once
// QaxDS::BytePool: the peer's byte allocator. It pools nothing; every call
// goes straight to the memory hooks.
#include <cstddef>

#include "QaxLock.h"

namespace QaxDS {

class BytePool {
public:
    void* Allocate(size_t bytes);
    void Release(void* p);
    void SetPageSize(int, int, int, int) {}
    void Clear() {}

private:
    SimpleMutex m_lock1, m_lock2, m_lock3, m_lock4;
};

} // namespace QaxDS
