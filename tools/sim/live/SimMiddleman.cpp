/*
 * Turns a relay request into a probe for the address it names, so that peer can answer the
 * requester. The shape is checked first, then the guard, and only then is anything sent. A return
 * of 0 leaves the command unclaimed; 1 means it was dealt with, refusals included.
 */
#include "SimMiddleman.h"

#include <cstdio>
#include <string>

#include "QaxCmdRoute.h"
#include "QaxDigHolePack.h"
#include "QaxThread.h"
#include "SimLiveOut.h"

namespace simlive {

int CSimMiddleman::OnCommand(CSimCmdHub& hub, const stSimCmd& cmd)
{
    if (cmd.bScrambled || cmd.pData[1] != QAX_CMD_DIG_RELAY)
        return 0;
    stDIGHOLEPACK p;
    if (!QaxDigParsePack(cmd.pData, cmd.nLen, &p) || p.bPath != QAX_DIG_PATH_RELAY) {
        Say("REFUSED " + AddrText(cmd.src) + " relay shape");
        return 1;
    }
    std::string target = AddrText(p.B.dwIP, p.B.wPort);
    int check = m_Guard.CheckAnswer(cmd.src.sin_addr.s_addr, p.B.dwIP, p.B.wPort, GetTimeMS());
    if (check != CQaxDigGuard::ANSWER_OK) {
        Say("REFUSED " + AddrText(cmd.src) + " relay to " + target +
            (check == CQaxDigGuard::ANSWER_BAD_ADDR ? " address" : " rate"));
        return 1;
    }
    stDIGHOLEPACK probe = p;
    probe.bCmd = QAX_CMD_DIG_PROBE;
    // In the request B is the peer to reach; in the probe it becomes the requester as its datagram
    // arrived. The destination below must therefore come from p, not from probe.
    probe.B = QaxMakeAddr(cmd.src.sin_addr.s_addr, cmd.src.sin_port, QAX_ADDR_KIND_NAT);
    sockaddr_in to = QaxAddrToSockaddr(p.B.dwIP, p.B.wPort);
    hub.SendPlain(cmd.hSocket, to, reinterpret_cast<const unsigned char*>(&probe), QAX_DIG_PACK_LEN, 0);
    char id[16];
    snprintf(id, sizeof(id), "%08X", p.dwHoleID);
    Say("RELAY " + AddrText(cmd.src) + " -> " + target + " " + id);
    return 1;
}

} // namespace simlive
