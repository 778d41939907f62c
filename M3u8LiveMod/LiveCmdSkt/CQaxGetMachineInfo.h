#pragma once
// The machine-information record (80 bytes) that is the body of the key
// request, and the getters that would fill it. This platform reveals none of
// these, so every byte but the login-key digest keeps the record's fill.
#include <cstdint>

#pragma pack(push, 1)
struct st_MACHINEINFO_ {
    unsigned char szDiskNum[17]; // disk serial number: 16 bytes asked, one spare
    unsigned char szCPUID[17];   // processor identifier: 16 bytes asked, one spare
    unsigned char szMac[18];     // network hardware address
    unsigned char szLogInKey[16]; // login-key digest
    unsigned char szReserved[12]; // keeps its initial fill
};
#pragma pack(pop)

static_assert(sizeof(st_MACHINEINFO_) == 80, "the machine-information record is 80 bytes");

enum {
    QAX_MINFO_LEN = 80,
    QAX_MINFO_FILL = 0xAA,
    QAX_MINFO_DISK_AT = 0,
    QAX_MINFO_CPU_AT = 17,
    QAX_MINFO_MAC_AT = 34,
    QAX_MINFO_KEY_AT = 52,
};

class CQaxGetMachineInfo {
public:
    // Each takes a buffer and its length, writes nothing here and returns 0.
    int GetDiskCNum(unsigned char* buf, int len);
    int GetCPUID(unsigned char* buf, int len);
    int GetMac(unsigned char* buf, int len);
};
