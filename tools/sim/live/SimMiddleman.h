#pragma once
// The middleman of hole punching. A client that got no OK to its direct
// probe asks the server that reported the source (this one) to relay it: a
// relay request {E0, 4, path 4, id, A, B}. The server sends the source B a
// probe {E0, 9, path 4, id, A, requester as seen here (kind 2)}; the source
// answers the requester with an OK, which opens the path through both NATs.
// Relays are bounded like the client's own answers (CQaxDigGuard).
#include "CQaxDigGuard.h"
#include "SimCmdHub.h"

namespace simlive {

class CSimMiddleman : public CSimLiveJob {
public:
    int OnCommand(CSimCmdHub& hub, const stSimCmd& cmd) override;

private:
    CQaxDigGuard m_Guard;
};

} // namespace simlive
