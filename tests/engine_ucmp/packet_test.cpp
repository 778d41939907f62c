// Control-protocol framing and bookkeeping, the live acknowledgement layout
// and the socket-id table, without any network.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "LiveCmd.h"
#include "QSASocketTable.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QiroTestUdp.h"
#include "UCMPPacket.h"

using namespace QaxNet;
using qirotest::Addr;

TEST(UcmpSequence, FirstAcknowledgedNumberIsAboveOneThousand)
{
    // The counter is passed by reference and moved on, so the second call continues from the
    // first. A result of 1000 or less is raised to 1001: 999 steps to 1000, which is still too
    // low, while 1000 steps to 1001 and needs no raising.
    struct {
        uint32_t counter;
        uint32_t first, second;
    } cases[] = {
        {5, 1001, 1002},
        {0, 1001, 1002},
        {999, 1001, 1002},
        {1000, 1001, 1002},
        {40000, 40001, 40002},
        {0xFFFFFFFFu, 1001, 1002}, // wraps to 0, raised again
    };
    for (auto& c : cases) {
        uint32_t counter = c.counter;
        EXPECT_EQ(UCMPNextSeq(counter), c.first) << c.counter;
        EXPECT_EQ(UCMPNextSeq(counter), c.second) << c.counter;
    }
}

TEST(UcmpResend, ScheduleByResendCount)
{
    // A resend needs the elapsed time to pass the limit, not just reach it: 390 ms keeps and 391
    // ms resends for the first two, and the third waits until 1191 ms. From three resends on, the
    // command is forgotten whatever the elapsed time, even at 0.
    struct {
        int resends;
        uint64_t elapsed;
        int action;
    } cases[] = {
        {0, 0, UCMP_KEEP},     {0, 390, UCMP_KEEP},   {0, 391, UCMP_RESEND},  {1, 390, UCMP_KEEP},
        {1, 391, UCMP_RESEND}, {2, 391, UCMP_KEEP},   {2, 1190, UCMP_KEEP},   {2, 1191, UCMP_RESEND},
        {3, 0, UCMP_FORGET},   {3, 5000, UCMP_FORGET}, {7, 0, UCMP_FORGET},
    };
    for (auto& c : cases)
        EXPECT_EQ(UCMPResendAction(c.resends, c.elapsed), c.action) << c.resends << " " << c.elapsed;
}

TEST(UcmpFraming, SealAndCheck)
{
    std::vector<unsigned char> d(UCMP_SYS_HEAD_LEN + 4, 0);
    PACK_UCMP_CMD_SYS* p = reinterpret_cast<PACK_UCMP_CMD_SYS*>(d.data());
    p->head.dwSeq = 1234;
    p->head.bCmd = UCMP_CMD_SYS;
    p->head.bFlag = UCMP_FLAG_WANTACK;
    p->bUserType = 7;
    p->wDataLen = 4;
    memcpy(d.data() + UCMP_SYS_HEAD_LEN, "abcd", 4);
    UCMPSeal(d.data(), (int)d.size());

    // The length, the protocol word at offset 4 and the checksum were not set above; sealing fills
    // them in. The checksum covers everything from offset 2, so it depends on the other two being
    // written first.
    EXPECT_EQ(QaxGetU16(&d[2]), d.size());
    EXPECT_EQ(QaxGetU16(&d[4]), 0x3135);
    EXPECT_EQ(d[6], 1234 & 0xFF); // little-endian sequence
    EXPECT_EQ(d[7], 1234 >> 8);
    EXPECT_EQ(d[10], 5);
    EXPECT_EQ(d[11], 1);
    EXPECT_EQ(d[12], 7);
    EXPECT_EQ(QaxGetU16(&d[13]), 4);
    EXPECT_EQ(QaxGetU16(&d[0]), (uint16_t)GetCRC16(&d[2], d.size() - 2));
    EXPECT_TRUE(UCMPCheck(d.data(), (int)d.size()));
    EXPECT_TRUE(QaxHeaderValid(d.data(), d.size()));
    EXPECT_TRUE(QaxHeaderChecksumOk(d.data(), d.size()));

    // Byte 16 is the second payload byte, so its flip shows that the checksum reaches past the
    // header. It is flipped back before the size checks, which then fail on the size alone: first
    // 18 bytes offered against the 19 in the header, then 3.
    d[16] ^= 1;
    EXPECT_FALSE(UCMPCheck(d.data(), (int)d.size()));
    d[16] ^= 1;
    EXPECT_FALSE(UCMPCheck(d.data(), (int)d.size() - 1));
    EXPECT_FALSE(UCMPCheck(d.data(), 3));
}

TEST(UcmpFraming, NoticeKeyMatchesTheWireLayout)
{
    sockaddr_in a = Addr("10.20.30.40", 0x1F9B);
    uint32_t key = UCMPAddrKey(a);
    unsigned char b[4];
    memcpy(b, &key, 4); // stored little-endian at offset 16
    // The port goes in high byte first over the first two address bytes: 10 ^ 0x1F gives 0x15 and
    // 20 ^ 0x9B gives 0x8F. The last two address bytes stay as they are.
    EXPECT_EQ(b[0], 10 ^ 0x1F);
    EXPECT_EQ(b[1], 20 ^ 0x9B);
    EXPECT_EQ(b[2], 30);
    EXPECT_EQ(b[3], 40);
}

TEST(UcmpFraming, BroadcastDestinations)
{
    EXPECT_TRUE(UCMPIsBroadcast(Addr("255.255.255.255", 1)));
    EXPECT_TRUE(UCMPIsBroadcast(Addr("10.77.0.255", 1)));
    EXPECT_FALSE(UCMPIsBroadcast(Addr("10.77.0.254", 1)));
}

TEST(UcmpRecentCommands, RepeatsWithinTheWindowAreRecognised)
{
    CUCMPRecentCmds r;
    sockaddr_in a = Addr("127.6.1.2", 9000), b = Addr("127.6.1.3", 9000), a2 = Addr("127.6.1.2", 9001);
    const unsigned char x[] = "command x", y[] = "command y";
    EXPECT_TRUE(r.FirstTime(a, 1001, x, sizeof x, 0));
    EXPECT_FALSE(r.FirstTime(a, 1001, x, sizeof x, 400));
    // A repeat does not restart the window. It runs from the first sighting at 0, which is why the
    // number counts as new again at KEEP_MS + 1 despite this repeat at 2000.
    EXPECT_FALSE(r.FirstTime(a, 1001, x, sizeof x, 2000));
    EXPECT_TRUE(r.FirstTime(a, 1002, x, sizeof x, 2000));  // next sequence number
    EXPECT_TRUE(r.FirstTime(b, 1001, x, sizeof x, 2000));  // same number, other sender
    EXPECT_TRUE(r.FirstTime(a2, 1001, x, sizeof x, 2000)); // other port
    // After the window the number may come round again.
    EXPECT_TRUE(r.FirstTime(a, 1001, x, sizeof x, CUCMPRecentCmds::KEEP_MS + 1));
    r.Expire(100000);
    EXPECT_EQ(r.Size(), 0u);

    // The same number with other bytes is another command (its sender was
    // restarted); it takes the number over, and its own resends are repeats
    // for a full window even though the number was first seen earlier.
    EXPECT_TRUE(r.FirstTime(a, 7, x, sizeof x, 200000));
    EXPECT_TRUE(r.FirstTime(a, 7, y, sizeof y, 209000));
    EXPECT_FALSE(r.FirstTime(a, 7, y, sizeof y, 209500));
    // At this time the window that x opened at 200000 is over, but y replaced x at 209000 and
    // opened its own, so the entry has to survive the expiry. Sending x once more then differs
    // from the stored y and counts as new.
    r.Expire(200000 + CUCMPRecentCmds::KEEP_MS + 1);
    EXPECT_FALSE(r.FirstTime(a, 7, y, sizeof y, 200000 + CUCMPRecentCmds::KEEP_MS + 1));
    EXPECT_TRUE(r.FirstTime(a, 7, x, sizeof x, 200000 + CUCMPRecentCmds::KEEP_MS + 2));
}

TEST(UcmpRecentCommands, FullTableDropsTheOldest)
{
    CUCMPRecentCmds r;
    sockaddr_in a = Addr("127.6.1.2", 9000);
    const unsigned char x[] = "command";
    // Every entry gets time 10, so nothing expires and only the order of arrival decides. Five
    // entries too many push out sequence numbers 5000 to 5004, while the last one, 5000 +
    // MAX_ENTRIES + 4, stays known.
    for (uint32_t s = 0; s < CUCMPRecentCmds::MAX_ENTRIES + 5; ++s)
        ASSERT_TRUE(r.FirstTime(a, 5000 + s, x, sizeof x, 10));
    EXPECT_EQ(r.Size(), (unsigned)CUCMPRecentCmds::MAX_ENTRIES);
    EXPECT_TRUE(r.FirstTime(a, 5000, x, sizeof x, 10)); // evicted, so new again
    EXPECT_FALSE(r.FirstTime(a, 5000 + CUCMPRecentCmds::MAX_ENTRIES + 4, x, sizeof x, 10));
}

TEST(UcmpAskedServers, OnlyTheAskedServerWhileTheQueryIsOutstanding)
{
    CUCMPAskedServers s;
    sockaddr_in server = Addr("127.6.2.1", 8002);
    EXPECT_FALSE(s.IsExpected(server, 0)); // never asked
    s.Asked(server, 1000);
    EXPECT_TRUE(s.IsExpected(server, 1000));
    // The last millisecond of the window still counts: asked at 1000, an answer is taken at 1000 +
    // ANSWER_MS and refused one millisecond later.
    EXPECT_TRUE(s.IsExpected(server, 1000 + CUCMPAskedServers::ANSWER_MS));
    EXPECT_FALSE(s.IsExpected(Addr("127.6.2.9", 8002), 1500)); // someone else
    EXPECT_FALSE(s.IsExpected(Addr("127.6.2.1", 8003), 1500)); // other port
    EXPECT_FALSE(s.IsExpected(server, 1001 + CUCMPAskedServers::ANSWER_MS)); // too late
    s.Asked(server, 20000); // asking again opens it again
    EXPECT_TRUE(s.IsExpected(server, 20500));
}

TEST(UcmpAskedServers, TableStaysBounded)
{
    CUCMPAskedServers s;
    for (int i = 0; i < 200; ++i)
        s.Asked(Addr("127.6.2.1", (uint16_t)(1000 + i)), 100 + i);
    EXPECT_LE(s.Size(), (unsigned)CUCMPAskedServers::MAX_ENTRIES);
    // Port 1199 was asked last, at 299. Making room may cost older queries their entry but must
    // not cost the newest one.
    EXPECT_TRUE(s.IsExpected(Addr("127.6.2.1", 1199), 400));
}

namespace {

PACK_LIVE_CMD LiveCommand(uint16_t proto, uint32_t seq, uint8_t cmd, uint8_t flag)
{
    PACK_LIVE_CMD c;
    memset(&c, 0, sizeof(c));
    c.wProto = proto;
    c.dwSeq = seq;
    c.bCmd = cmd;
    c.bFlag = flag;
    for (int i = 0; i < 7; ++i)
        c.bParam[i] = (uint8_t)(0x40 + i);
    c.dwCrc = LiveCmdCrc(&c);
    return c;
}

} // namespace

TEST(LiveAck, LayoutAndChecksum)
{
    PACK_LIVE_CMD c = LiveCommand(0x3133, 0x01020304, 5, 0);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&c);
    // The checksum is the reversed CRC-32C of bytes 4..18, stored little-endian,
    // so the standard CRC stands most significant byte first.
    uint32_t stored = GetCRC32(raw + 4, 15);
    EXPECT_EQ(memcmp(raw, &stored, 4), 0);
    EXPECT_EQ(raw[4], 0x33);
    EXPECT_EQ(raw[5], 0x31);
    EXPECT_EQ(raw[6], 0x04);
    EXPECT_EQ(raw[9], 0x01);
    EXPECT_EQ(raw[10], 5);
    EXPECT_TRUE(LiveCmdValid(raw, 19));

    PACK_LIVE_CMD ack;
    LiveCmdBuildAck(&c, &ack);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&ack);
    EXPECT_EQ(memcmp(a + 4, raw + 4, 7), 0); // protocol, sequence, command
    EXPECT_EQ(a[11], 1);
    EXPECT_EQ(a[12], 2);
    for (int i = 13; i < 19; ++i)
        EXPECT_EQ(a[i], 0) << i;
    // Copied to a local first because the EXPECT macros bind their arguments to references, which
    // a packed field cannot have.
    uint32_t crc = ack.dwCrc;
    EXPECT_EQ(crc, GetCRC32(a + 4, 15));
    EXPECT_TRUE(LiveCmdValid(a, 19));
}

TEST(LiveAck, WhatIsRefused)
{
    PACK_LIVE_CMD c = LiveCommand(0x3133, 77, 5, 0);
    unsigned char raw[19];
    memcpy(raw, &c, 19);
    EXPECT_FALSE(LiveCmdValid(raw, 18)); // short
    raw[15] ^= 0x80;                     // a parameter byte: covered by the checksum
    EXPECT_FALSE(LiveCmdValid(raw, 19));
    // Its checksum is right, so the protocol word 0x3131 alone gets it refused.
    PACK_LIVE_CMD old = LiveCommand(0x3131, 77, 5, 0);
    EXPECT_FALSE(LiveCmdValid(reinterpret_cast<unsigned char*>(&old), 19));
}

TEST(SocketIds, CountFromOneHundredAndSkipTakenIds)
{
    CQSASocketTable t;
    int objs[4];
    // Handing out an id does not reserve it: the counter just moves on, and only Insert makes an
    // id taken.
    EXPECT_EQ(t.NextId(), 100);
    EXPECT_EQ(t.NextId(), 101);
    ASSERT_TRUE(t.Insert(102, &objs[0], QSA_UMTP));
    ASSERT_TRUE(t.Insert(103, &objs[1], QSA_UTCP));
    EXPECT_EQ(t.NextId(), 104); // 102, 103 taken
    EXPECT_FALSE(t.Insert(102, &objs[2], QSA_UMTP));
    EXPECT_EQ(t.Get(102, QSA_UMTP), &objs[0]);
    // Kind 0 matches whatever kind is stored, while a wrong kind gives null even though the id
    // exists.
    EXPECT_EQ(t.Get(102, 0), &objs[0]);
    EXPECT_EQ(t.Get(102, QSA_UTCP), nullptr);
    EXPECT_EQ(t.KindOf(103), QSA_UTCP);
    EXPECT_EQ(t.KindOf(999), 0);
    EXPECT_EQ(t.Remove(102), &objs[0]);
    EXPECT_EQ(t.Remove(102), nullptr);
    EXPECT_EQ(t.Size(), 1u);
}

TEST(SocketIds, WrapAfterTwoMillionToTheLowestFreeId)
{
    CQSASocketTable t;
    int obj;
    for (long id = 100; id < 105; ++id)
        ASSERT_TRUE(t.Insert(id, &obj, QSA_UMTP));
    // Leaves 100, 101, 103 and 104 taken, so the search after the wrap stops at 102 first, and
    // once that is taken too it goes on to 105.
    t.Remove(102);
    t.SetNextId(QSA_ID_LAST);
    long last = t.NextId();
    EXPECT_EQ(last, 2000000);
    ASSERT_TRUE(t.Insert(last, &obj, QSA_UMTP));
    EXPECT_EQ(t.NextId(), 102); // counter above 2,000,000: from 100, first free
    ASSERT_TRUE(t.Insert(102, &obj, QSA_UMTP));
    EXPECT_EQ(t.NextId(), 105);
}

#include "CWHQueue.h"

TEST(CommandQueue, NonBlockingTake)
{
    CWHQueue q;
    int len = -1;
    sockaddr_in from{};
    CQaxPeerSocket* s = nullptr;
    EXPECT_EQ(q.TryPopQ(&len, &from, &s), nullptr);
    EXPECT_EQ(len, 0);
    sockaddr_in src = Addr("127.6.1.9", 5);
    ASSERT_EQ(q.PushQ("abc", 3, &src, nullptr), 1);
    char* d = q.TryPopQ(&len, &from, &s);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(memcmp(d, "abc", 3), 0);
    EXPECT_EQ(from.sin_port, src.sin_port);
    // The queue hands out a heap copy of the pushed bytes, and the taker has to free it.
    delete[] d;
    EXPECT_EQ(q.TryPopQ(&len, &from, &s), nullptr);
    ASSERT_EQ(q.PushQ("x", 1, &src, nullptr), 1);
    q.Destroy();
    EXPECT_EQ(q.TryPopQ(&len, &from, &s), nullptr);
}
