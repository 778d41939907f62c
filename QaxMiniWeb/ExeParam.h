#pragma once
// The call record of a module job: the caller zeroes it, fills the input,
// and the module answers in iOutLen/pOutData (and may name the output's
// content type). The loader hands the caller its own NUL-terminated copy of
// the output, which the caller frees with free().
#include <cstdint>

class CQaxSocket;
class CQaxModLoader;
struct ExeParam;

// Init, DoJob, Destroy and Release of a module.
typedef int (*PFN_MODENTRY)(ExeParam*);
// 0 not loaded, 1 idle, 65537 running a job.
typedef int (*PFN_GETMODSTATE)(CQaxModLoader* loader, const char* name);

enum {
    EXEPARAM_MAGIC = 1003,
    EXE_TYPE_BIN = 0,
    EXE_TYPE_TEXT = 1,
    EXE_TYPE_CALLBACK = 2,
    EXE_TYPE_UNSET = 65535, // a loader-control request that has not named its type yet
    // dwOutFlags: the caller takes a shared tail (below).
    EXE_OUT_SHARED_OK = 1,
};

// Called once the caller is done with a shared tail.
typedef void (*PFN_OUTTAILDONE)(void* ctx);

struct ExeParam {
    uint16_t wMagic;                // always 1003
    uint16_t wType;                 // input type (EXE_TYPE_*)
    char szConType[32];             // content type of the output, written by the module
    int32_t iInLen;                 // input bytes
    char* pInData;                  // request target, command text, body or callback record
    CQaxSocket* pSocket;            // the client connection (HTTP module requests only)
    const char* pszHost;            // the request's "host" value, or none
    PFN_GETMODSTATE pfnGetModState; // CQaxModLoader::GetModState
    CQaxModLoader* pLoader;         // the loader running the job
    uint32_t dwReserved;            // always 0
    const char* pszWorkPath;        // the work path, or none
    int32_t iOutLen;                // output bytes; 0 none; -1 "nothing found" (live module)
    char* pOutData;                 // output bytes
    // A large reply body need not be copied: a caller that sets
    // EXE_OUT_SHARED_OK lets the module answer the head in pOutData and
    // point the tail at memory it shares (a segment in a channel's ring),
    // kept alive until the caller calls pfnOutTailDone(pOutTailCtx).
    uint32_t dwOutFlags;
    const char* pOutTail;
    int32_t iOutTailLen;
    PFN_OUTTAILDONE pfnOutTailDone;
    void* pOutTailCtx;
};
