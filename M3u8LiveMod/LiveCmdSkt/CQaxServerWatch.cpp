/*
 * Keeps two times per server in a map keyed by address and port: when the oldest open request went
 * out and when the server was last heard. Asked opens a wait, Heard closes it, Restart moves it to
 * a new key exchange, and KeyCame closes it only for that exchange.
 */
#include "CQaxServerWatch.h"

namespace QAX_MAR_CMD_SOCKET {

const CQaxServerWatch::stServer* CQaxServerWatch::Find(uint32_t ipNet, uint16_t portNet) const
{
    uint64_t k = Key(ipNet, portNet);
    return m_map.Has(k) ? &m_map[m_map.GetIndexAtKey(k)] : nullptr;
}

void CQaxServerWatch::Asked(uint32_t ipNet, uint16_t portNet, uint64_t nowMs)
{
    uint64_t k = Key(ipNet, portNet);
    if (!m_map.Has(k)) {
        if (m_map.Size() >= MAX_SERVERS) {
            unsigned oldest = 0;
            for (unsigned i = 1; i < m_map.Size(); ++i)
                if (m_map[i].qwHeardMs < m_map[oldest].qwHeardMs)
                    oldest = i;
            m_map.RemoveAtIndex(oldest);
        }
        m_map.Set(k, stServer{nowMs, nowMs, false});
        return;
    }
    stServer& s = m_map.Get(k);
    // A request at 2000 followed by one at 5000 leaves 2000 here, so at 9000 WaitingMs gives 7000.
    if (s.qwAskedMs == 0)
        s.qwAskedMs = nowMs;
}

void CQaxServerWatch::Restart(uint32_t ipNet, uint16_t portNet, uint64_t nowMs)
{
    // Makes sure an entry exists for the Get below; the waiting time, which Asked leaves alone
    // when set, is then overwritten.
    Asked(ipNet, portNet, nowMs);
    stServer& s = m_map.Get(Key(ipNet, portNet));
    s.qwAskedMs = nowMs;
    s.bKeyAsked = true;
}

void CQaxServerWatch::Heard(uint32_t ipNet, uint16_t portNet, uint64_t nowMs)
{
    stServer* s = Find(ipNet, portNet);
    if (!s)
        return;
    s->qwAskedMs = 0;
    s->qwHeardMs = nowMs;
    s->bKeyAsked = false;
}

void CQaxServerWatch::KeyCame(uint32_t ipNet, uint16_t portNet, uint64_t nowMs)
{
    stServer* s = Find(ipNet, portNet);
    if (s && s->bKeyAsked)
        Heard(ipNet, portNet, nowMs);
    else if (s)
        s->qwHeardMs = nowMs; // what went out under the key still waits
}

uint64_t CQaxServerWatch::WaitingMs(uint32_t ipNet, uint16_t portNet, uint64_t nowMs) const
{
    const stServer* s = Find(ipNet, portNet);
    // The comparison keeps the unsigned subtraction from wrapping when nowMs is not past the
    // stored time.
    return s && s->qwAskedMs && nowMs > s->qwAskedMs ? nowMs - s->qwAskedMs : 0;
}

uint64_t CQaxServerWatch::SilentMs(uint32_t ipNet, uint16_t portNet, uint64_t nowMs) const
{
    const stServer* s = Find(ipNet, portNet);
    return s && nowMs > s->qwHeardMs ? nowMs - s->qwHeardMs : 0;
}

} // namespace QAX_MAR_CMD_SOCKET
