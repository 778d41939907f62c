/*
 * Passes sizes and pointers on unchanged without taking a lock.
 */
#include "QaxBytePool.h"

#include "QaxMem.h"

namespace QaxDS {

void* BytePool::Allocate(size_t bytes)
{
    return QaxMalloc_Ex(bytes);
}

void BytePool::Release(void* p)
{
    if (p)
        QaxFree_Ex(p);
}

} // namespace QaxDS
