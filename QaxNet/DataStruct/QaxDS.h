#pragma once
// The engine's containers and pools in one include.
#include "QaxBytePool.h"
#include "QaxHeapTree.h"
#include "QaxList.h"
#include "QaxMap.h"
#include "QaxMemoryPool.h"
#include "QaxMultilist.h"
#include "QaxOrderedList.h"
#include "QaxQueue.h"
