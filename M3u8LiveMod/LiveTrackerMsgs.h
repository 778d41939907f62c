#pragma once
// The records the tracker client hands the block scheduler (messages 3025
// and 3026, QaxLiveSchedMsg.h) are the scheduler's to free once handled;
// those the message loop took but could deliver to nobody are freed by the
// loop through the drop handler registered here.
#include "QaxAddrVp.h"
#include "QaxLiveSchedMsg.h"

// Frees the record of a 3025 (with its first holder) or a 3026; others are
// ignored.
void LiveFreeTrackerMsg(unsigned msg, long wParam, long lParam);

// Registers LiveFreeTrackerMsg with the message loop for 3025 and 3026.
void LiveRegisterTrackerMsgDrop();
