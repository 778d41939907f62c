#pragma once
// Stands where a dynamic-library loader would stand: modules are linked in
// and known by name. Exactly one name is known, the live module
// "M3u8Mod.mod" (handle and key 4096). Its library hands its four entry
// points in with D2SBind before the server starts; until then the name
// resolves but has no entry points, so loading it fails.
#include <cstdint>

#include "ExeParam.h"
#include "QaxLock.h"

class CQaxDyLib2SLib {
public:
    enum {
        LIVE_MOD_HANDLE = 4096,
        LIVE_MOD_KEY = 4096,
        NAME_COMPARE_CHARS = 16,
    };
    static const char* const LIVE_MOD_NAME; // "M3u8Mod.mod"

    // Handle 4096 for the live module's name; none otherwise.
    static void* D2SLoad(const char* name, int flags);
    // Key 4096 for the live module's name; 0 (no such module) otherwise.
    static uint32_t D2SGetCRC32(const char* bytes, int len);
    // "Init", "DoJob", "Destroy", "Release" of the bound module; none for
    // any other handle or entry name, or before the module is bound.
    static PFN_MODENTRY D2SGetProcAddr(void* handle, const char* entry);

    // The static binding: 0 bound; -1 for a name the scheme does not know.
    // All four none unbinds.
    static int D2SBind(const char* name, PFN_MODENTRY init, PFN_MODENTRY doJob, PFN_MODENTRY destroy,
                       PFN_MODENTRY release);

    static SimpleMutex m_Lock;
};
