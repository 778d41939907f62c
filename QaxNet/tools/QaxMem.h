#pragma once
// Replaceable allocation hooks: every page of the engine's pools goes
// through these two pointers.
#include <cstddef>

namespace QaxNet {
void* _QaxMalloc_Ex(size_t size);
void _QaxFree_Ex(void* p);
} // namespace QaxNet

extern void* (*QaxMalloc_Ex)(size_t size);
extern void (*QaxFree_Ex)(void* p);
