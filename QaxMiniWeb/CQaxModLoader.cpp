/*
 * Keeps loaded modules in a table keyed by the CRC of their name and runs their entry points for
 * callers. Porcess picks Load, Execute or UnLoad from a control text and wraps the outcome with
 * MakeReply. Load and Execute count their call in iJobs under m_TableLock, then go through
 * RunCall, which enters the module with that lock released, so jobs can overlap. The table, iJobs
 * and iState change only under m_TableLock, and m_CallEnded tells ModInit that a count has
 * dropped. Output meant for a caller passes through TakeOutput, which leaves a malloc'ed copy in
 * the record.
 */
#include "CQaxModLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CQaxDyLib2SLib.h"
#include "QaxWebPaths.h"

CQaxModLoader::CQaxModLoader(int capacity) : m_nCapacity(capacity)
{
    memset(m_szPlugInPath, 0, sizeof(m_szPlugInPath));
}

CQaxModLoader::~CQaxModLoader()
{
    // Destruction drains the table the same way, so it blocks until the calls still inside a
    // module have returned.
    ModInit(0);
}

uint32_t CQaxModLoader::GetCrc32Code(const char* name)
{
    // 0 doubles as "no module" for the callers, so an empty name, such as the one cut from "&x",
    // is refused like a missing one.
    if (!name || !*name)
        return 0;
    return CQaxDyLib2SLib::D2SGetCRC32(name, (int)strlen(name));
}

static std::string NameBeforeAmp(const char* text)
{
    // "M3u8Mod.mod&a=1" gives "M3u8Mod.mod"; a text without '&' is taken whole.
    const char* amp = strchr(text, '&');
    return amp ? std::string(text, (size_t)(amp - text)) : std::string(text);
}

// The copy must come before the release, because the module's buffer cannot be relied on
// afterwards. On return pOutData is either our malloc'ed copy or null, so the caller can free() it
// in both cases.
void CQaxModLoader::TakeOutput(PFN_MODENTRY release, ExeParam* p)
{
    char* copy = nullptr;
    if (p->iOutLen > 0 && p->pOutData) {
        copy = (char*)malloc((size_t)p->iOutLen + 1);
        if (copy) {
            memcpy(copy, p->pOutData, (size_t)p->iOutLen);
            copy[p->iOutLen] = '\0';
        }
    }
    release(p);
    p->pOutData = copy;
    // When malloc failed, the length drops to 0 too, so nobody reads iOutLen bytes through a null
    // pointer. Zero and negative lengths stay as the module set them.
    if (!copy && p->iOutLen > 0)
        p->iOutLen = 0;
}

// One counted call of e (already counted under the table lock): run it,
// hand its output over, and uncount it.
int CQaxModLoader::RunCall(ModEntry* e, PFN_MODENTRY fn, ExeParam* p)
{
    // No lock is held here. The count taken by the caller is what keeps e alive: UnLoad refuses
    // and ModInit waits while it is above 0.
    int rc = fn(p);
    TakeOutput(e->pfnRelease, p);
    std::lock_guard<std::mutex> g(m_TableLock);
    // This block is the last use of e. Once the lock is released, a waiting ModInit may delete the
    // entry. With two jobs running, the first to end leaves iJobs at 1 and the state at 1.
    --e->iJobs;
    e->iState = e->iJobs > 0 ? 1 : 0;
    m_CallEnded.notify_all();
    return rc;
}

int CQaxModLoader::Load(const char* name, ExeParam* p)
{
    if (!name || !p)
        return -1;
    std::string modName = NameBeforeAmp(name);
    uint32_t key = GetCrc32Code(modName.c_str());
    if (key == 0)
        return -1;
    ModEntry* e = nullptr;
    {
        // The lock spans both the lookup and the binding, so two threads asking for the same new
        // name cannot both add it.
        std::lock_guard<std::mutex> g(m_TableLock);
        // A module already in the table is not bound again and takes no capacity, but its Init
        // still runs once more below.
        if (m_Table.Has(key)) {
            e = m_Table.Get(key);
        } else {
            if ((int)m_Table.Size() >= m_nCapacity)
                return -1;
            void* h = CQaxDyLib2SLib::D2SLoad(modName.c_str(), 0);
            if (!h)
                return -1;
            ModEntry fresh = {h, nullptr, nullptr, nullptr, nullptr, -1, key, 0};
            fresh.pfnInit = CQaxDyLib2SLib::D2SGetProcAddr(h, "Init");
            fresh.pfnDoJob = CQaxDyLib2SLib::D2SGetProcAddr(h, "DoJob");
            fresh.pfnDestroy = CQaxDyLib2SLib::D2SGetProcAddr(h, "Destroy");
            fresh.pfnRelease = CQaxDyLib2SLib::D2SGetProcAddr(h, "Release");
            if (!fresh.pfnInit || !fresh.pfnDoJob || !fresh.pfnDestroy || !fresh.pfnRelease)
                return -1;
            fresh.iState = 0;
            e = new ModEntry(fresh);
            m_Table.Set(key, e);
        }
        // Init runs as a counted call: nobody destroys the module under it.
        ++e->iJobs;
        e->iState = 1;
    }
    return RunCall(e, e->pfnInit, p);
}

int CQaxModLoader::Execute(const char* key, ExeParam* p)
{
    // Unlike Load, the '&' is required here, and the 127 character limit covers the whole text,
    // including what follows the '&'.
    if (!key || !p || strlen(key) > MAX_KEY_TEXT || !strchr(key, '&'))
        return -1;
    uint32_t k = GetCrc32Code(NameBeforeAmp(key).c_str());
    if (k == 0)
        return -1;
    ModEntry* e;
    {
        std::lock_guard<std::mutex> g(m_TableLock);
        if (!m_Table.Has(k))
            return -1;
        e = m_Table.Get(k);
        // Counted before the lock is released; otherwise an unload could delete e between the
        // lookup and the call.
        ++e->iJobs;
        e->iState = 1;
    }
    return RunCall(e, e->pfnDoJob, p);
}

int CQaxModLoader::UnLoad(const char* name, ExeParam* p)
{
    if (!name)
        return 0;
    return UnLoad(GetCrc32Code(NameBeforeAmp(name).c_str()), p);
}

int CQaxModLoader::UnLoad(uint32_t key, ExeParam* p)
{
    if (key == 0 || !p)
        return 0;
    ModEntry* e;
    {
        std::lock_guard<std::mutex> g(m_TableLock);
        if (!m_Table.Has(key))
            return 0;
        e = m_Table.Get(key);
        // A busy module is refused at once rather than waited for. Test and removal share one
        // lock, so no Execute can enter in between, and afterwards this thread alone owns e.
        if (e->iJobs > 0)
            return 0;
        m_Table.Delete(key);
    }
    // Runs outside the table lock, so a slow Destroy does not hold up calls to other modules.
    e->pfnDestroy(p);
    TakeOutput(e->pfnRelease, p);
    delete e;
    return 1;
}

int CQaxModLoader::ModInit(int capacity)
{
    CQaxAutoLock serial(m_Lock);
    for (;;) {
        ModEntry* e;
        {
            std::unique_lock<std::mutex> g(m_TableLock);
            // The new capacity is set under the same lock that saw the table empty. Until then a
            // concurrent Load still works with the old one, and a module it adds is drained by a
            // later round.
            if (m_Table.Size() == 0) {
                m_nCapacity = capacity;
                break;
            }
            // Out of the table first, so no new call finds it; then wait for
            // the calls already inside it.
            e = m_Table[0];
            m_Table.RemoveAtIndex(0);
            // The wait gives up m_TableLock while it sleeps; RunCall needs that lock to lower the
            // count.
            m_CallEnded.wait(g, [e] { return e->iJobs == 0; });
        }
        ExeParam rec;
        memset(&rec, 0, sizeof(rec));
        rec.wMagic = EXEPARAM_MAGIC;
        rec.wType = EXE_TYPE_TEXT;
        e->pfnDestroy(&rec);
        // Nobody asked for this output, so it is released directly without making a copy.
        e->pfnRelease(&rec);
        delete e;
    }
    return 1;
}

int CQaxModLoader::GetModState(CQaxModLoader* loader, const char* name)
{
    if (!loader || !name)
        return MOD_NOT_LOADED;
    uint32_t key = GetCrc32Code(NameBeforeAmp(name).c_str());
    if (key == 0)
        return MOD_NOT_LOADED;
    std::lock_guard<std::mutex> g(loader->m_TableLock);
    if (!loader->m_Table.Has(key))
        return MOD_NOT_LOADED;
    ModEntry* e = loader->m_Table.Get(key);
    if (e->iState < 0)
        return MOD_NOT_LOADED;
    return e->iJobs > 0 ? MOD_RUNNING : MOD_IDLE;
}

void CQaxModLoader::SetPlugInPath(const char* path)
{
    memset(m_szPlugInPath, 0, sizeof(m_szPlugInPath));
    if (path)
        strncpy(m_szPlugInPath, path, sizeof(m_szPlugInPath) - 1);
}

char* CQaxModLoader::MakeReply(const char* body, int bodyLen, const char* conType, int* pLen)
{
    if (bodyLen < 0)
        bodyLen = 0;
    char head[256];
    int n = snprintf(head, sizeof(head),
                     "HTTP/1.0 200 OK\r\nContent-Length: %d\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                     "Content-Type: %s\r\n\r\n",
                     bodyLen, conType ? conType : "");
    // snprintf answers the length it wanted to write, so a content type too long for the 256 bytes
    // gives no reply instead of a cut header.
    if (n <= 0 || n >= (int)sizeof(head))
        return nullptr;
    char* reply = (char*)malloc((size_t)n + (size_t)bodyLen + 1);
    if (!reply)
        return nullptr;
    memcpy(reply, head, (size_t)n);
    if (bodyLen > 0)
        memcpy(reply + n, body, (size_t)bodyLen);
    reply[n + bodyLen] = '\0';
    if (pLen)
        *pLen = n + bodyLen;
    return reply;
}

// Positions of the fixed control text
// "mod_op_code=X&param_type=TTT&mod_name=NAME".
namespace {
// "mod_op_code=" fills 0 to 11, so the operation letter is at 12. "param_type=" starts at 14 and
// has 11 characters, which puts the type at 25; "mod_name=" starts at 29 and has 9, which puts the
// name at 38.
enum {
    POS_OP = 12,
    POS_TYPE_KEY = 14,
    POS_TYPE = 25,
    POS_NAME_KEY = 29,
    POS_NAME = 38,
};
} // namespace

char* CQaxModLoader::Porcess(const char* ctrl, char* body, int* pLen)
{
    if (!ctrl)
        return nullptr;
    ExeParam rec;
    memset(&rec, 0, sizeof(rec));
    rec.wMagic = EXEPARAM_MAGIC;
    rec.wType = EXE_TYPE_UNSET;
    // pLen serves both ways: the body length is read here, before MakeReply stores the reply
    // length in it.
    rec.iInLen = pLen ? *pLen : 0;
    rec.pInData = body;
    rec.pfnGetModState = &CQaxModLoader::GetModState;
    rec.pLoader = this;
    rec.dwReserved = 0;
    rec.pszWorkPath = g_WorkPath;

    bool ok = false;
    // Every fixed position lies inside the text before it is read.
    if (strlen(ctrl) >= POS_NAME && memcmp(ctrl, "mod_op_code=", 12) == 0 &&
        memcmp(ctrl + POS_TYPE_KEY, "param_type=", 11) == 0 && memcmp(ctrl + POS_NAME_KEY, "mod_name=", 9) == 0) {
        bool typeOk = true;
        if (memcmp(ctrl + POS_TYPE, "txt", 3) == 0)
            rec.wType = EXE_TYPE_TEXT;
        else if (memcmp(ctrl + POS_TYPE, "bin", 3) == 0)
            rec.wType = EXE_TYPE_BIN;
        else
            typeOk = false;
        const char* name = ctrl + POS_NAME;
        if (typeOk) {
            switch (ctrl[POS_OP]) {
            case 'L':
                ok = Load(name, &rec) >= 0;
                break;
            case 'P':
                ok = Execute(name, &rec) >= 0;
                break;
            case 'U':
                // UnLoad answers 0 for a refusal, so the ">= 0" test of the other two operations
                // would count it as success.
                ok = UnLoad(name, &rec) == 1;
                break;
            default:
                break;
            }
        }
    }

    char* reply;
    // Output from the module replaces the success or failure text, even when its call answered a
    // negative result.
    if (rec.iOutLen > 0 && rec.pOutData) {
        // The module may fill all 32 bytes without a NUL, so the length is bounded before the type
        // is used as a string.
        std::string type(rec.szConType, strnlen(rec.szConType, sizeof(rec.szConType)));
        reply = MakeReply(rec.pOutData, rec.iOutLen, type.c_str(), pLen);
        free(rec.pOutData);
    } else {
        free(rec.pOutData);
        const char* text = ok ? "result=success&" : "result=failed&";
        reply = MakeReply(text, (int)strlen(text), "text/html; charset=utf-8", pLen);
    }
    return reply;
}
