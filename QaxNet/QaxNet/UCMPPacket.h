#pragma once
// Control-protocol datagrams (protocol word 0x3135) and the small pieces of
// bookkeeping the control protocol keeps around them. Little-endian on the
// wire; IPv4 addresses and ports inside bodies stay in network byte order.
#include <netinet/in.h>

#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"

namespace QaxNet {

enum {
    UCMP_CMD_GETOUTIP = 3,   // address query
    UCMP_CMD_OUTIP = 4,      // address reply
    UCMP_CMD_SYS = 5,        // command datagram of the socket interface
    UCMP_CMD_NODESTPORT = 6, // no socket listens on the destination port
};

enum {
    UCMP_FLAG_PLAIN = 0,
    UCMP_FLAG_WANTACK = 1,
    UCMP_FLAG_ACK = 2,
};

enum {
    UCMP_HEAD_LEN = 12,
    UCMP_OUTIP_LEN = 18,
    UCMP_NODEST_LEN = 24,
    UCMP_SYS_HEAD_LEN = 15,
    UCMP_SYS_MAX_DATA = 1300,
    UCMP_MAX_PENDING = 5000,
    UCMP_SEQ_FLOOR = 1000,
    UCMP_RESEND_EARLY_MS = 391, // first and second resend
    UCMP_RESEND_LATE_MS = 1191, // third resend
    UCMP_MAX_RESENDS = 3,
};

#pragma pack(push, 1)
struct PACK_UCMP_CMD {
    uint16_t wCrc;
    uint16_t wLen;
    uint16_t wProto;
    uint32_t dwSeq;
    uint8_t bCmd;
    uint8_t bFlag;
};

// Command datagram; the payload follows the 15 header bytes.
struct PACK_UCMP_CMD_SYS {
    PACK_UCMP_CMD head;
    uint8_t bUserType;
    uint16_t wDataLen;
};
#pragma pack(pop)

static_assert(sizeof(PACK_UCMP_CMD) == UCMP_HEAD_LEN, "control header is 12 bytes");
static_assert(sizeof(PACK_UCMP_CMD_SYS) == UCMP_SYS_HEAD_LEN, "command header is 15 bytes");

// Writes length, protocol word and checksum of a control datagram whose
// other bytes are final.
void UCMPSeal(unsigned char* dgram, int len);
// Length field, protocol word and checksum all agree with len.
bool UCMPCheck(const unsigned char* dgram, int len);

// The resend rule for one pending datagram: what the scan does with it.
enum { UCMP_KEEP = 0, UCMP_RESEND = 1, UCMP_FORGET = 2 };
int UCMPResendAction(int resends, uint64_t elapsedMs);

// The sequence rule: the counter is raised to 1000 when below, then
// increased by one; the result is the new value.
uint32_t UCMPNextSeq(uint32_t& counter);

// The key a no-destination-port notice carries for an addressee: its IPv4
// address XOR its UDP port, both read as they lie in memory.
uint32_t UCMPAddrKey(const sockaddr_in& addr);

// Broadcast destinations (255.255.255.255 or a /24 broadcast address) are
// acknowledged by whoever receives them.
bool UCMPIsBroadcast(const sockaddr_in& addr);

// Acknowledged command datagrams already delivered, by sender and sequence
// number, with a digest of their bytes, so that a resent copy (byte for byte
// the datagram delivered) is acknowledged again but not delivered twice,
// while a new command that happens to carry a number seen before (a sender
// restarted on the same address) is delivered. Entries are forgotten after a
// while and the oldest go first when the table is full. Not locked: the
// owner serialises the calls.
class CUCMPRecentCmds {
public:
    enum { KEEP_MS = 10000, MAX_ENTRIES = 20000 };

    // Returns false for a copy of the datagram last delivered under
    // (source, sequence) within the window; otherwise records it and
    // returns true.
    bool FirstTime(const sockaddr_in& src, uint32_t seq, const unsigned char* dgram, int len, uint64_t nowMs);
    void Expire(uint64_t nowMs);
    unsigned Size() const { return m_map.Size(); }
    void Clear();

private:
#pragma pack(push, 1)
    struct stKey {
        uint32_t ip;
        uint32_t seq;
        uint32_t port;
    };
#pragma pack(pop)
    struct stEntry {
        uint64_t timeMs;
        unsigned char digest[16];
    };
    struct stSeen {
        stKey key;
        uint64_t timeMs;
    };
    // Drops the entry an order record stands for, unless it was renewed since.
    void Forget(const stSeen& s);
    QaxDS::Map<stKey, stEntry> m_map;
    QaxDS::Queue<stSeen> m_order;
};

// Address servers asked for our public address, with the time until which
// their replies are taken. A reply from anyone else, or after that, is not.
class CUCMPAskedServers {
public:
    enum { ANSWER_MS = 10000, MAX_ENTRIES = 64 };

    void Asked(const sockaddr_in& server, uint64_t nowMs);
    bool IsExpected(const sockaddr_in& from, uint64_t nowMs);
    unsigned Size() const { return m_map.Size(); }

private:
    static uint64_t Key(const sockaddr_in& a) { return ((uint64_t)a.sin_addr.s_addr << 16) | a.sin_port; }
    QaxDS::Map<uint64_t, uint64_t> m_map;
};

} // namespace QaxNet
