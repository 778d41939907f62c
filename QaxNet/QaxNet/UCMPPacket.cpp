/*
 * Does the byte-level and table work behind the control protocol: sealing and checking datagrams,
 * choosing numbers and resend times, and remembering delivered commands and asked servers. The
 * code here reads no clock; the time is passed in as nowMs, and it should not run backwards, since
 * delivered commands are expired in the order they were recorded.
 */
#include "UCMPPacket.h"

#include <cstring>

#include "CQaxMd5.h"
#include "QaxCrc.h"
#include "QaxHeader.h"

namespace QaxNet {

void UCMPSeal(unsigned char* dgram, int len)
{
    QaxPutU16(dgram + 2, (uint16_t)len);
    QaxPutU16(dgram + 4, QAX_PROTO_UCMP);
    // The checksum covers everything from byte 2 on, so length and protocol word must be in place
    // first.
    QaxPutU16(dgram, (uint16_t)GetCRC16(dgram + 2, (unsigned long)len - 2));
}

bool UCMPCheck(const unsigned char* dgram, int len)
{
    if (!dgram || len < QAX_HEADER_SIZE)
        return false;
    if (QaxGetU16(dgram + 2) != len || QaxGetU16(dgram + 4) != QAX_PROTO_UCMP)
        return false;
    return (uint16_t)GetCRC16(dgram + 2, (unsigned long)len - 2) == QaxGetU16(dgram);
}

int UCMPResendAction(int resends, uint64_t elapsedMs)
{
    // After 0 or 1 resends the wait is 391 ms, after 2 it is 1191 ms; after 3 the entry is dropped
    // whatever the elapsed time.
    if (resends >= UCMP_MAX_RESENDS)
        return UCMP_FORGET;
    uint64_t gap = resends < 2 ? UCMP_RESEND_EARLY_MS : UCMP_RESEND_LATE_MS;
    return elapsedMs >= gap ? UCMP_RESEND : UCMP_KEEP;
}

uint32_t UCMPNextSeq(uint32_t& counter)
{
    if (counter < UCMP_SEQ_FLOOR)
        counter = UCMP_SEQ_FLOOR;
    // A counter at 5 becomes 1000 and then 1001; at 0xFFFFFFFF the increment gives 0, which is
    // also lifted to 1001.
    ++counter;
    // At the top of the range the counter wraps; 0 would mean "no
    // acknowledgement", so it starts again above the floor.
    if (counter <= UCMP_SEQ_FLOOR)
        counter = UCMP_SEQ_FLOOR + 1;
    return counter;
}

uint32_t UCMPAddrKey(const sockaddr_in& addr)
{
    uint32_t ip;
    uint16_t port;
    memcpy(&ip, &addr.sin_addr.s_addr, 4);
    memcpy(&port, &addr.sin_port, 2);
    return ip ^ (uint32_t)port;
}

bool UCMPIsBroadcast(const sockaddr_in& addr)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
    return b[3] == 255;
}

bool CUCMPRecentCmds::FirstTime(const sockaddr_in& src, uint32_t seq, const unsigned char* dgram, int len,
                                uint64_t nowMs)
{
    Expire(nowMs);
    stKey k;
    k.ip = src.sin_addr.s_addr;
    k.seq = seq;
    k.port = src.sin_port;
    unsigned char digest[16];
    CQaxMd5 md5;
    md5.Init();
    md5.Append(dgram, len > 0 ? len : 0);
    md5.Finish(digest);
    if (m_map.Has(k) && memcmp(m_map.Get(k).digest, digest, sizeof(digest)) == 0)
        return false;
    // Renewing a known key needs no room, so nothing is evicted for it. A popped record may be out
    // of date and free nothing, hence the loop.
    while (!m_map.Has(k) && m_map.Size() >= MAX_ENTRIES && !m_order.IsEmpty())
        Forget(m_order.Pop());
    stEntry e;
    e.timeMs = nowMs;
    memcpy(e.digest, digest, sizeof(digest));
    m_map.Set(k, e);
    stSeen s;
    s.key = k;
    s.timeMs = nowMs;
    m_order.Push(s);
    return true;
}

void CUCMPRecentCmds::Forget(const stSeen& s)
{
    // If a key recorded at 1000 is renewed at 4000, the record of 1000 no longer matches and
    // leaves the newer entry alone.
    if (m_map.Has(s.key) && m_map.Get(s.key).timeMs == s.timeMs)
        m_map.Delete(s.key);
}

void CUCMPRecentCmds::Expire(uint64_t nowMs)
{
    while (!m_order.IsEmpty() && m_order.Peek().timeMs + KEEP_MS <= nowMs)
        Forget(m_order.Pop());
}

void CUCMPRecentCmds::Clear()
{
    m_map.Clear();
    m_order.Clear();
}

void CUCMPAskedServers::Asked(const sockaddr_in& server, uint64_t nowMs)
{
    // Drop what has run out before adding, so the table stays small.
    for (unsigned i = m_map.Size(); i > 0; --i)
        if (m_map[i - 1] < nowMs)
            m_map.RemoveAtIndex(i - 1);
    if (m_map.Size() >= MAX_ENTRIES && !m_map.Has(Key(server))) {
        unsigned oldest = 0;
        for (unsigned i = 1; i < m_map.Size(); ++i)
            if (m_map[i] < m_map[oldest])
                oldest = i;
        m_map.RemoveAtIndex(oldest);
    }
    // Asking again moves the deadline: after a query at 5000, replies are taken up to and
    // including 15000.
    m_map.Set(Key(server), nowMs + ANSWER_MS);
}

bool CUCMPAskedServers::IsExpected(const sockaddr_in& from, uint64_t nowMs)
{
    uint64_t k = Key(from);
    if (!m_map.Has(k))
        return false;
    return m_map.Get(k) >= nowMs;
}

} // namespace QaxNet
