/*
 * Points the hooks at malloc and free by default; replace both together.
 */
#include "QaxMem.h"

#include <cstdlib>

namespace QaxNet {
void* _QaxMalloc_Ex(size_t size) { return malloc(size); }
void _QaxFree_Ex(void* p) { free(p); }
} // namespace QaxNet

void* (*QaxMalloc_Ex)(size_t size) = QaxNet::_QaxMalloc_Ex;
void (*QaxFree_Ex)(void* p) = QaxNet::_QaxFree_Ex;
