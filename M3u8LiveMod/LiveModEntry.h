#pragma once
// The live module's four entry points ("M3u8Mod.mod"), as the local
// server's module loader calls them with a call record (ExeParam), and the
// module's state. DoJob understands the command language: "GetBufferState:",
// "StopChannel:" and "SetGSInfor:" commands, and playlist, segment and FLV
// stream requests.
#include <atomic>
#include <cstdint>

#include "QaxLiveCmdClient.h"

struct ExeParam;
class CQaxP2PLiveClient;

// 1 while the module takes jobs.
extern std::atomic<uint8_t> g_bCanExit;

int LiveModInit(ExeParam* p);
int LiveModDoJob(ExeParam* p);
int LiveModDestroy(ExeParam* p);
int LiveModRelease(ExeParam* p);

// Hands the four entry points to the server's static module table under the
// name "M3u8Mod.mod"; the engine start calls it before the server loads the
// module. 0 bound.
int LiveModBind();

// The tracker client the next LiveModInit makes (tests give their own);
// none: the real one (CQMarLiveClient).
void LiveModSetTrackerMaker(QAX_MAR_CMD_SOCKET::PFN_MAKE_LIVE_CLIENT fn);

// The live client while the module is loaded (the FLV output uses it).
CQaxP2PLiveClient* LiveModClient();
// Jobs now running (for the tests).
int LiveModRunningJobs();

// Test hook: called with LIVE_HOOK_JOB_HAS_CLIENT where a job has taken the
// client it will run on, and with LIVE_HOOK_UNLOAD_JOBS_LEFT where an unload
// has seen the last job leave and is about to free the client. None: no
// calls.
enum { LIVE_HOOK_JOB_HAS_CLIENT = 1, LIVE_HOOK_UNLOAD_JOBS_LEFT = 2 };
void LiveModSetTestHook(void (*fn)(int where));
