#pragma once
// A small module bound under the live module's name, so the server's
// start-up load, loader control and "plug_in" requests reach it exactly as
// they will reach the live module. What DoJob does depends on its input
// text (the request target or the loader-control body):
//   "block"   waits until the test opens the gate, then echoes
//   "silent"  answers nothing
//   "raw4"    answers the four bytes "ABCD" ("type" also names a content type)
//   "big"     answers a whole HTTP reply with a 100000-byte body
//   "huge"    the same with a 16 MiB body
//   "share"   the "big" reply, its body as a shared tail when the caller
//             takes one ("sharehuge": the 16 MiB body)
//   "stream"  keeps sending on the connection until a send fails
//   anything else: a whole HTTP reply echoing the input text
#include <cstdint>
#include <string>

#include "ExeParam.h"

namespace testmod {

enum { BIG_BODY = 100000, HUGE_BODY = 16 << 20 };

struct stLastCall {
    uint16_t wMagic = 0;
    uint16_t wType = 0;
    int32_t iInLen = 0;
    std::string input;
    bool hasSocket = false;
    std::string host; // "(none)" when the record had no host
    bool getStateIsLoaders = false;
    bool hasLoader = false;
    uint32_t dwReserved = 0;
};

// A zeroed call record carrying a text command, as the engine builds one.
ExeParam TextCall(const char* text);

// Binds the module's entry points to "M3u8Mod.mod" and clears the counters.
void Bind();
void Reset();

int Inits();
int Jobs();
int Destroys();
int Releases();
// Jobs now inside DoJob.
int Running();
// Jobs inside DoJob that wait at the gate.
int Blocked();
stLastCall LastCall();
// "stream" jobs that ended because a send failed, and that gave up on
// their own time bound instead.
int StreamsEndedBySendFailure();
int StreamsTimedOut();
// Order of events: the sequence number at which the last job ended and
// at which the last Destroy began.
int LastJobEndSeq();
int LastDestroySeq();
// What Init answers (0 by default) and whether it writes an output.
void SetInitResult(int rc, bool withOutput);

void OpenGate();
void CloseGate();

// The 100000-byte body of "big" and the 16 MiB one of "huge".
std::string BigBody();
std::string HugeBody();
// Shared tails handed out, and those the caller said it was done with.
int TailsGiven();
int TailsDone();

} // namespace testmod
