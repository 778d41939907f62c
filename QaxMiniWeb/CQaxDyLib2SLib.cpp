/*
 * Answers module lookups from one static table of entry points, without opening a library. A
 * caller turns the name into a fixed handle or key, then trades the handle and an entry name for a
 * function pointer. The public calls share m_Lock, so a lookup cannot see a half-written binding.
 */
#include "CQaxDyLib2SLib.h"

#include <cstring>

const char* const CQaxDyLib2SLib::LIVE_MOD_NAME = "M3u8Mod.mod";
SimpleMutex CQaxDyLib2SLib::m_Lock;

namespace {

struct stBoundModule {
    PFN_MODENTRY pfnInit;
    PFN_MODENTRY pfnDoJob;
    PFN_MODENTRY pfnDestroy;
    PFN_MODENTRY pfnRelease;
};

stBoundModule g_LiveMod = {nullptr, nullptr, nullptr, nullptr};

// The name over at most 16 characters, as the module table compares it.
bool IsLiveModName(const char* bytes, size_t len)
{
    if (!bytes)
        return false;
    size_t want = strlen(CQaxDyLib2SLib::LIVE_MOD_NAME);
    const size_t most = CQaxDyLib2SLib::NAME_COMPARE_CHARS;
    // strnlen stops at len, so bytes needs no terminator within that length. The cap of 16 is
    // above the name's 11 characters, so a longer name still fails on length: "M3u8Mod.modX" gives
    // 12.
    size_t n = strnlen(bytes, len < most ? len : most);
    return n == want && memcmp(bytes, CQaxDyLib2SLib::LIVE_MOD_NAME, want) == 0;
}

} // namespace

void* CQaxDyLib2SLib::D2SLoad(const char* name, int /*flags*/)
{
    CQaxAutoLock l(m_Lock);
    if (!name || !IsLiveModName(name, strlen(name)))
        return nullptr;
    return (void*)(uintptr_t)LIVE_MOD_HANDLE;
}

uint32_t CQaxDyLib2SLib::D2SGetCRC32(const char* bytes, int len)
{
    CQaxAutoLock l(m_Lock);
    if (!bytes || len <= 0 || !IsLiveModName(bytes, (size_t)len))
        return 0;
    return LIVE_MOD_KEY;
}

PFN_MODENTRY CQaxDyLib2SLib::D2SGetProcAddr(void* handle, const char* entry)
{
    CQaxAutoLock l(m_Lock);
    if ((uintptr_t)handle != LIVE_MOD_HANDLE || !entry)
        return nullptr;
    if (strcmp(entry, "Init") == 0)
        return g_LiveMod.pfnInit;
    if (strcmp(entry, "DoJob") == 0)
        return g_LiveMod.pfnDoJob;
    if (strcmp(entry, "Destroy") == 0)
        return g_LiveMod.pfnDestroy;
    if (strcmp(entry, "Release") == 0)
        return g_LiveMod.pfnRelease;
    return nullptr;
}

int CQaxDyLib2SLib::D2SBind(const char* name, PFN_MODENTRY init, PFN_MODENTRY doJob, PFN_MODENTRY destroy,
                            PFN_MODENTRY release)
{
    CQaxAutoLock l(m_Lock);
    if (!name || !IsLiveModName(name, strlen(name)))
        return -1;
    // Replaces all four entries together; a pointer fetched earlier keeps its old value.
    g_LiveMod = {init, doJob, destroy, release};
    return 0;
}
