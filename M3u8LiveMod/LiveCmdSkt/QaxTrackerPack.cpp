/*
 * Builds the tracker client's outgoing packets and holds the small decisions around them: rate
 * classes, when to ask for the newest block, and address masks. The builders share one pattern:
 * zero the buffer, write class and command, then the channel at offset 3 and the remaining fields
 * at fixed places. They neither send nor scramble anything; the class byte only marks the kind of
 * packet. The mask readers go through the settings and fall back to the table's default.
 */
#include "QaxTrackerPack.h"

#include <cstdlib>
#include <cstring>

#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxLog.h"
#include "QaxSettings.h"

namespace {

// Scans the settings table itself, so it gives the default text even when a different value is
// configured.
const char* DefaultOf(const char* key)
{
    int n = 0;
    const stQaxSettingDef* t = QaxSettings::Table(&n);
    for (int i = 0; i < n; ++i)
        if (strcmp(t[i].pKey, key) == 0)
            return t[i].pDefault;
    return "";
}

} // namespace

stLTsBlockInfo QaxAnyBlockEntry()
{
    stLTsBlockInfo b;
    memset(&b, 0xFE, sizeof(b));
    return b;
}

void QaxBuildChlPacket(unsigned char out[QAX_LOGIN_LEN], uint8_t cls, uint8_t cmd, uint32_t channel, uint8_t kind,
                       uint32_t id)
{
    memset(out, 0, QAX_LOGIN_LEN);
    out[0] = cls;
    out[1] = cmd;
    QaxPutU32(out + 3, channel);
    QaxPutU32(out + 7, 1);
    out[11] = kind;
    QaxPutU32(out + 16, id);
    QaxPutU32(out + 20, QAX_LOGIN_MAGIC);
    out[24] = 2;
    out[27] = 5;
}

void QaxBuildServerLogout(unsigned char out[QAX_SVR_LOGOUT_LEN], uint32_t channel, uint32_t chUserId,
                          uint8_t startupSecs, uint32_t missed, uint64_t viewSecs)
{
    memset(out, 0, QAX_SVR_LOGOUT_LEN);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_LOGOUT;
    QaxPutU32(out + 3, channel);
    out[7] = 2;
    QaxPutU32(out + 8, chUserId);
    QaxPutU32(out + 12, QAX_LOGIN_MAGIC);
    out[18] = startupSecs == 255 ? 251 : startupSecs;
    // Only the low byte survives: 256 missed blocks go as 0, and 511 becomes 255 and so goes as
    // 254.
    uint8_t m = (uint8_t)(missed & 0xFF);
    out[19] = m == 255 ? 254 : m;
    // 76,499 / 300 is 254 and 76,500 / 300 would be 255, so the cap keeps 255 out of this byte
    // too.
    out[20] = viewSecs >= 76500 ? 254 : (uint8_t)(viewSecs / 300);
}

void QaxBuildKeepAlive(unsigned char out[QAX_KEEPALIVE_LEN], uint32_t channel, uint32_t chUserId, uint32_t recvBytes,
                       uint32_t sentBytes, uint8_t recvClass, uint8_t sendClass)
{
    memset(out, 0, QAX_KEEPALIVE_LEN);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_KEEPALIVE_C2S;
    QaxPutU32(out + 3, channel);
    out[11] = 2;
    QaxPutU32(out + 20, chUserId);
    QaxPutU32(out + 24, recvBytes);
    QaxPutU32(out + 28, sentBytes);
    out[32] = recvClass;
    out[33] = sendClass;
}

void QaxBuildNewestReq(unsigned char out[QAX_NEWEST_REQ_LEN], uint32_t channel, const TreeKey* newest,
                       uint32_t number)
{
    memset(out, 0, QAX_NEWEST_REQ_LEN);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_NEWEST;
    QaxPutU32(out + 3, channel);
    if (newest)
        memcpy(out + 7, newest->md5, 16);
    QaxPutU32(out + 23, number);
    out[27] = 2;
}

void QaxBuildAddrReq(unsigned char out[QAX_ADDR_REQ_LEN], uint32_t channel, const stLTsBlockInfo& blk)
{
    memset(out, 0, QAX_ADDR_REQ_LEN);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_ADDR_REQ;
    QaxPutU32(out + 3, channel);
    // Digest and number are copied as one 20-byte record into 7..26, so the any-block entry goes
    // out as twenty 0xFE bytes.
    memcpy(out + 7, &blk, sizeof(blk));
    QaxPutU32(out + 27, 9);
}

void QaxBuildVportReq(unsigned char out[QAX_VPORT_LEN], uint32_t channel, const stLTsBlockInfo& blk)
{
    memset(out, 0, QAX_VPORT_LEN);
    out[0] = QAX_CMD_CLASS_PLAIN;
    out[1] = QAX_CMD_VPORT_REQ;
    QaxPutU32(out + 3, channel);
    memcpy(out + 7, blk.md5.md5, 16);
    QaxPutU32(out + 23, blk.dwNumber);
    QaxPutU32(out + 27, 0xFFFFFFFFu);
    out[31] = 2;
}

// Each test relies on the smaller ranges having returned already. Division drops the remainder:
// 250 gives 250 / 100 + 20 = 22, and 3,500 gives 33.
uint32_t LGetIntSpeed(uint64_t r)
{
    if (r <= 10)
        return (uint32_t)r;
    if (r <= 100)
        return (uint32_t)(r / 10 + 10);
    if (r <= 1000)
        return (uint32_t)(r / 100 + 20);
    if (r <= 10000)
        return (uint32_t)(r / 1000 + 30);
    if (r <= 100000)
        return (uint32_t)(r / 10000 + 40);
    return QAX_RATE_CLASS_MAX;
}

bool QaxNewestDue(uint32_t users, uint32_t peers, uint64_t secsSinceNewBlock, uint32_t rnd)
{
    if (users <= 100 || peers <= 15)
        return true;
    // With 6,000 users and 20 peers, T is 29: before 29 s nothing is sent, and from then on only
    // when rnd % 4 is 0. Below 3,000 users the short circuit also keeps the modulo from running
    // with a divisor of 0, as 1,000 / 1,500 would give.
    uint64_t t = users < 1000 ? 25 : users < 5000 ? 28 : users < 10000 ? 29 : 30;
    if (secsSinceNewBlock < t)
        return false;
    // users / 1,500 is at least 2 from 3,000 users on.
    return users < 3000 || rnd % (users / 1500) == 0;
}

uint32_t QaxReadAddrMask(const char* key)
{
    std::string text = QaxSettings::Get(key);
    char* end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 0);
    // Base 0 lets the setting be decimal, octal or 0x hex. An empty text needs its own test,
    // because strtoul then leaves end at the terminator and returns 0, which would pass as a valid
    // mask. 0x00120000 is accepted; 0x00120001 is refused for its bit 0.
    if (text.empty() || *end || v > 0xFFFFFFFFul || (v & ~0x00FF0000ul)) {
        LogPrint("%s \"%s\" may only set bits 16..23; the default is used\n", key, text.c_str());
        v = strtoul(DefaultOf(key), nullptr, 0);
    }
    return (uint32_t)v;
}

uint32_t QaxTrackerAddrMask()
{
    return QaxReadAddrMask("tracker_addr_mask");
}
