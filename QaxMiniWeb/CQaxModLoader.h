#pragma once
// The table of loaded modules: loads them by name through the static
// binding, runs their jobs, unloads them, and answers loader-control texts
// ("mod_op_code=L&param_type=txt&mod_name=M3u8Mod.mod&") with a whole HTTP
// reply.
//
// Jobs of one module may run at once on several threads. Every running
// call (Init or DoJob) is counted per module: an unload refuses while the
// count is above 0, and ModInit takes a module out of the table first and
// then waits for its count to reach 0 before destroying it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ExeParam.h"
#include "QaxDS.h"
#include "QaxLock.h"

struct ModEntry {
    void* hLib;
    PFN_MODENTRY pfnInit;
    PFN_MODENTRY pfnDoJob;
    PFN_MODENTRY pfnDestroy;
    PFN_MODENTRY pfnRelease;
    int32_t iState; // -1 loading, 0 idle, 1 running a job
    uint32_t dwKey;
    int32_t iJobs;  // Init and DoJob calls now running
};

class CQaxModLoader {
public:
    enum {
        MOD_NOT_LOADED = 0,
        MOD_IDLE = 1,
        MOD_RUNNING = 65537,
        MAX_KEY_TEXT = 127,
        PLUGIN_PATH_SIZE = 260,
    };

    explicit CQaxModLoader(int capacity);
    virtual ~CQaxModLoader();
    CQaxModLoader(const CQaxModLoader&) = delete;
    CQaxModLoader& operator=(const CQaxModLoader&) = delete;

    // Unloads every module (waiting for its running calls) and sets the
    // capacity. Answers 1.
    int ModInit(int capacity);
    // The name up to its first '&'. Answers the module's Init result, or -1.
    int Load(const char* name, ExeParam* p);
    // key: the module name followed by '&' (127 characters at most).
    // Answers DoJob's result, or -1.
    int Execute(const char* key, ExeParam* p);
    // 1 unloaded; 0 not loaded or running a job.
    int UnLoad(const char* name, ExeParam* p);
    int UnLoad(uint32_t key, ExeParam* p);
    // 0 not loaded, 1 idle, 65537 running a job.
    static int GetModState(CQaxModLoader* loader, const char* name);
    // A complete reply (malloc'ed, NUL-terminated) to a loader-control
    // text; *pLen carries the body length in and the reply length out.
    // None without a control text.
    char* Porcess(const char* ctrl, char* body, int* pLen);
    void SetPlugInPath(const char* path);

    // The module key of a name (0: no such module).
    static uint32_t GetCrc32Code(const char* name);
    // The loader's 200 reply around body, as Porcess builds it.
    static char* MakeReply(const char* body, int bodyLen, const char* conType, int* pLen);

private:
    // Release the module's output, keeping a copy of our own in the record.
    static void TakeOutput(PFN_MODENTRY release, ExeParam* p);
    int RunCall(ModEntry* e, PFN_MODENTRY fn, ExeParam* p);

    QaxDS::Map<uint32_t, ModEntry*> m_Table;
    int m_nCapacity;
    SimpleMutex m_Lock; // serialises ModInit
    std::mutex m_TableLock;
    std::condition_variable m_CallEnded;
    char m_szPlugInPath[PLUGIN_PATH_SIZE];
};
