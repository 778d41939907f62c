#pragma once
// The engine runtime in one include.
#include "CCpu.h"
#include "QaxLock.h"
#include "QaxLog.h"
#include "QaxMem.h"
#include "QaxThread.h"
