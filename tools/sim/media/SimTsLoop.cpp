/*
 * Turns a short loop of transport-stream segments into an endless channel, and scrambles reply
 * bodies. Load checks the segments and counts each PID's payload packets in one loop. Segment then
 * copies the right segment and has ShiftPacket rewrite each packet's timestamps and counter from
 * the number of loops gone by. Segment changes no state, so segments can be asked for in any order
 * once Load has succeeded.
 */
#include "SimTsLoop.h"

namespace simmedia {

namespace {

constexpr size_t kPacket = 188;
// PTS, DTS and the PCR base are 33-bit counts of 90 kHz, so sums wrap here.
constexpr uint64_t kTsMask = (1ULL << 33) - 1;

bool IsTransportStream(const std::string& s)
{
    if (s.empty() || s.size() % kPacket != 0)
        return false;
    for (size_t i = 0; i < s.size(); i += kPacket)
        if ((unsigned char)s[i] != 0x47)
            return false;
    return true;
}

uint64_t ReadPts(const unsigned char* b)
{
    return (uint64_t)((b[0] >> 1) & 7) << 30 | (uint64_t)b[1] << 22 | (uint64_t)(b[2] >> 1) << 15 |
           (uint64_t)b[3] << 7 | (uint64_t)(b[4] >> 1);
}

void WritePts(unsigned char* b, uint64_t v)
{
    // Keeps the four prefix bits and sets the marker bits that split the 33 bits into groups of 3,
    // 15 and 15.
    b[0] = (unsigned char)((b[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    b[1] = (unsigned char)(v >> 22);
    b[2] = (unsigned char)(((v >> 14) & 0xFE) | 1);
    b[3] = (unsigned char)(v >> 7);
    b[4] = (unsigned char)(((v << 1) & 0xFE) | 1);
}

void ShiftPcr(unsigned char* p, uint64_t off)
{
    uint64_t base = (uint64_t)p[0] << 25 | (uint64_t)p[1] << 17 | (uint64_t)p[2] << 9 | (uint64_t)p[3] << 1 |
                    (uint64_t)(p[4] >> 7);
    // Only the 90 kHz base moves; the 27 MHz extension stays, since the offset is a whole number
    // of 90 kHz ticks.
    base = (base + off) & kTsMask;
    p[0] = (unsigned char)(base >> 25);
    p[1] = (unsigned char)(base >> 17);
    p[2] = (unsigned char)(base >> 9);
    p[3] = (unsigned char)(base >> 1);
    p[4] = (unsigned char)(((base & 1) << 7) | (p[4] & 0x7F));
}

// Stream ids whose PES packets carry no optional header (no timestamps).
bool HasPesHeader(unsigned char id)
{
    return id != 0xBC && id != 0xBE && id != 0xBF && id != 0xF0 && id != 0xF1 && id != 0xF2 && id != 0xF8 &&
           id != 0xFF;
}

int Pid(const unsigned char* pkt)
{
    return (pkt[1] & 0x1F) << 8 | pkt[2];
}

bool HasPayload(const unsigned char* pkt)
{
    return (pkt[3] & 0x10) != 0;
}

// Moves the timestamps of one packet on by off (90 kHz) and its continuity
// counter by cc.
void ShiftPacket(unsigned char* pkt, uint64_t off, unsigned cc)
{
    // Continuity counters advance only on packets with payload, so others keep theirs, just as
    // Load leaves them out of its count.
    if (HasPayload(pkt))
        pkt[3] = (unsigned char)((pkt[3] & 0xF0) | ((pkt[3] + cc) & 0x0F));
    size_t payload = 4;
    if (pkt[3] & 0x20) {
        size_t len = pkt[4];
        // A PCR needs its flag and seven bytes of field: one of flags, six of clock.
        if (len > 0 && 5 + len <= kPacket && (pkt[5] & 0x10) && len >= 7)
            ShiftPcr(pkt + 6, off);
        payload = 5 + len;
    }
    // A PES header starts only in a packet with the unit-start bit. The 19 bytes are its 9 fixed
    // ones and two 5-byte stamps, which keeps the writes below inside the packet.
    if (!(pkt[1] & 0x40) || !HasPayload(pkt) || payload + 19 > kPacket)
        return;
    unsigned char* pes = pkt + payload;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !HasPesHeader(pes[3]))
        return;
    unsigned flags = pes[7] >> 6;
    if (flags & 2)
        WritePts(pes + 9, (ReadPts(pes + 9) + off) & kTsMask);
    if (flags == 3)
        WritePts(pes + 14, (ReadPts(pes + 14) + off) & kTsMask);
}

} // namespace

bool CTsLoop::Load(std::vector<std::string> segs, double segSeconds, std::string* why)
{
    m_loopPackets.clear();
    for (size_t i = 0; i < segs.size(); i++) {
        if (!IsTransportStream(segs[i])) {
            if (why)
                *why = "loop segment " + std::to_string(i) + " is not a transport stream";
            return false;
        }
        for (size_t p = 0; p < segs[i].size(); p += kPacket) {
            const auto* pkt = reinterpret_cast<const unsigned char*>(segs[i].data() + p);
            if (HasPayload(pkt))
                m_loopPackets[Pid(pkt)]++;
        }
    }
    m_segs = std::move(segs);
    m_segSeconds = segSeconds;
    return !m_segs.empty();
}

std::string CTsLoop::Segment(uint64_t n) const
{
    if (m_segs.empty())
        return "";
    // With 16 segments, n = 35 is segment 3 after 2 whole loops.
    uint64_t loops = n / m_segs.size();
    std::string out = m_segs[n % m_segs.size()];
    if (loops == 0)
        return out;
    uint64_t ticks = (uint64_t)(m_segSeconds * 90000.0 + 0.5) * m_segs.size();
    // Sixteen 2-s segments make 2880000 ticks, so two loops move the stamps by 5760000. Reducing
    // loops first keeps the product small and leaves its low 33 bits unchanged.
    uint64_t off = (loops % (kTsMask + 1)) * ticks & kTsMask;
    for (size_t p = 0; p < out.size(); p += kPacket) {
        auto* pkt = reinterpret_cast<unsigned char*>(&out[p]);
        auto it = m_loopPackets.find(Pid(pkt));
        // A PID with 2005 payload packets a loop is 5 further on after each, so 10 after two
        // loops.
        unsigned cc = it == m_loopPackets.end() ? 0 : (unsigned)((loops % 16) * (it->second % 16) % 16);
        ShiftPacket(pkt, off, cc);
    }
    return out;
}

void GarbleBody(std::string* body)
{
    // A fixed noise sequence: the same body garbles the same way every time.
    uint32_t x = 2463534242u;
    // An xorshift generator; its state must start non-zero, or it would give zeros for ever.
    auto noise = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (char)(x & 0xFF);
    };
    bool ts = IsTransportStream(*body);
    // A body that is no transport stream, such as a playlist, becomes noise from its first byte.
    for (size_t i = 0; i < body->size(); i++)
        if (!ts || i % kPacket >= 4)
            (*body)[i] = noise();
}

} // namespace simmedia
