// Command packets in one process: the key request, both scrambling schemes,
// which key replies are taken, the routing table with the exact length of
// every routed command, the refusals of the scrambled send, and a fuzz loop
// over received datagrams. No engine runs here, so sends go nowhere.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "CQaxEDCode.h"
#include "CQaxMd5.h"
#include "LiveCmdRecorder.h"
#include "LiveCmdTestUtil.h"
#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxSettings.h"

using namespace livecmdtest;
using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;
using QAX_MAR_CMD_SOCKET::stServerDKey;

namespace {

// MD5 of 52 bytes of 0xAA: the login digest when no getter writes anything.
const char* kDigestOfFill = "6825921300766B51F618DF296F07C222";

// Each call builds a separate socket, so keys, counters and recorded commands don't pass from one
// test or case to the next. The factory passed in is what lets CRecorderClient::Of find the
// recorder behind the socket later.
std::unique_ptr<CQaxCMDSocket> NewSocket()
{
    return std::make_unique<CQaxCMDSocket>(CRecorderClient::Make);
}

// The server that most tests ask for a key. Sources that must count as strangers differ from it in
// host or port.
const sockaddr_in kServer = Addr("127.14.0.1", 8002);

} // namespace

TEST(KeyRequest, IsTheFilledRecordWithItsDigestScrambledWithTheStaticKey)
{
    // Three keys of nine characters and one of a single character, so the key has to repeat over
    // the 80-byte record in each case.
    const char* keys[] = {"Qx9mT4pLw", "ABCDEFGHI", "123456789", "k"};
    for (const char* k : keys) {
        SCOPED_TRACE(k);
        ASSERT_EQ(QaxSettings::Set("cmd_static_key", k), 0);
        auto s = NewSocket();
        unsigned char req[QAX_MAR_CMD_SOCKET::QAX_KEY_REQ_LEN];
        s->GetKeyRequest(req);
        EXPECT_EQ(req[0], 0xE1);
        EXPECT_EQ(req[1], 0x01);
        EXPECT_EQ(req[2], 0xAA);
        std::vector<unsigned char> record(80);
        size_t kl = strlen(k);
        // XOR undoes itself, so the same key stream gives the plain record back. The stream starts
        // at request byte 3, not at byte 0: with a nine-character key, request byte 12 (i = 9) is
        // back at the first key character.
        for (int i = 0; i < 80; ++i)
            record[(size_t)i] = req[3 + i] ^ (unsigned char)k[(size_t)i % kl];
        // Bytes 52..67 hold the digest and are checked as a block below. The rest of the record
        // must still be filler.
        for (int i = 0; i < 80; ++i) {
            if (i < 52 || i >= 68) {
                EXPECT_EQ(record[(size_t)i], 0xAA) << "byte " << i;
            }
        }
        EXPECT_EQ(Hex(std::vector<unsigned char>(record.begin() + 52, record.begin() + 68)), kDigestOfFill);
        // The record the socket keeps for descrambling key replies is the
        // plain one.
        EXPECT_EQ(memcmp(s->GetMachineInfo(), record.data(), 80), 0);
    }
}

TEST(KeyRequest, DigestIsTheThreeFieldsInOrder)
{
    // Fields that are not all one value show that the three appends cover
    // exactly 0..16, 17..33 and 34..51.
    unsigned char rec[80];
    // 7 is odd, so these 80 values all differ modulo 256. A field that starts a byte late, ends
    // early or is taken out of order therefore changes the digested bytes.
    for (int i = 0; i < 80; ++i)
        rec[i] = (unsigned char)(i * 7 + 1);
    CQaxEDCode ed;
    ed.GeneLogInKey(rec);
    CQaxMd5 md5;
    md5.Init();
    unsigned char whole[52];
    for (int i = 0; i < 52; ++i)
        whole[i] = (unsigned char)(i * 7 + 1);
    // MD5 depends on the joined input and not on how it is split, so one append of 52 bytes must
    // equal three appends of 17, 17 and 18 bytes.
    md5.Append(whole, 52);
    unsigned char want[16];
    md5.Finish(want);
    EXPECT_EQ(memcmp(rec + 52, want, 16), 0);
    for (int i = 68; i < 80; ++i)
        EXPECT_EQ(rec[i], (unsigned char)(i * 7 + 1)) << "reserved byte " << i << " changed";
}

// Compares the scrambled bytes with values worked out here before it tries the round trip. The
// round trip alone would also pass if Encode and Decode both did nothing.
TEST(Scramble, DynamicKeyChangesExactlyItsBytesAfterTheClassByte)
{
    struct stCase {
        int keyLen, packetLen, firstChanged, lastChanged; // -1: none
    } cases[] = {
        {4, 28, 1, 4},   // the Part's example: bytes 1..4, 5..27 plain
        {16, 28, 1, 16}, // the longest key
        {16, 10, 1, 9},  // a key longer than the packet
        {1, 2, 1, 1},
        {0, 28, -1, -1}, // no key: nothing
        {8, 1, -1, -1},  // only the class byte: nothing
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.keyLen) + " packet " + std::to_string(c.packetLen));
        std::vector<unsigned char> key;
        // The forced low bit keeps each key byte from being 0, so XOR with it must change the
        // packet byte. The key runs 0x11, 0x23, 0x33 and so on.
        for (int i = 0; i < c.keyLen; ++i)
            key.push_back((unsigned char)(0x11 * (i + 1) | 1));
        std::vector<unsigned char> plain((size_t)c.packetLen);
        for (int i = 0; i < c.packetLen; ++i)
            plain[(size_t)i] = (unsigned char)(0xE1 + i);
        std::vector<unsigned char> d = plain;
        CQaxEDCode ed;
        ed.SetDynamickey(key.data(), (int)key.size());
        ed.Encode(nullptr, d.data(), (int)d.size());
        for (int i = 0; i < c.packetLen; ++i) {
            bool changed = c.firstChanged >= 0 && i >= c.firstChanged && i <= c.lastChanged;
            // Packet byte i takes key byte i - 1, because the class byte stays readable. In the
            // first case byte 1 is 0xE2 XOR 0x11 = 0xF3. With 16 key bytes and 10 packet bytes,
            // key bytes 9..15 go unused.
            unsigned char want = changed ? (unsigned char)(plain[(size_t)i] ^ key[(size_t)i - 1]) : plain[(size_t)i];
            EXPECT_EQ(d[(size_t)i], want) << "byte " << i;
        }
        ed.Decode(nullptr, d.data(), (int)d.size());
        EXPECT_EQ(d, plain);
    }
}

TEST(Scramble, RoundTripsOfBothSchemesAndOfTheKeyReply)
{
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng(20140);
    for (int round = 0; round < 500; ++round) {
        // Keys have 1..16 bytes and packets 0..1300, so empty packets and keys longer than their
        // packet come up too.
        std::vector<unsigned char> key(1 + rng() % 16), d(rng() % 1301);
        for (auto& b : key)
            b = (unsigned char)rng();
        for (auto& b : d)
            b = (unsigned char)rng();
        std::vector<unsigned char> orig = d;
        CQaxEDCode ed;
        ed.SetDynamickey(key.data(), (int)key.size());
        ed.Encode(nullptr, d.data(), (int)d.size());
        ed.Decode(nullptr, d.data(), (int)d.size());
        ASSERT_EQ(d, orig);
        // The static scheme has no separate decoder here: a second pass must undo the first.
        ed.StaticENcode(d.data(), (int)d.size());
        ed.StaticENcode(d.data(), (int)d.size());
        ASSERT_EQ(d, orig);

        // Key reply: what the server scrambles against the record comes back.
        unsigned char record[80];
        for (auto& b : record)
            b = (unsigned char)rng();
        std::vector<unsigned char> reply = KeyReply(record, key);
        CQaxEDCode rx;
        // The reply carries its key length in byte 3 and the key from byte 4. Both ends must use
        // the same record, or the XOR yields a different key.
        rx.DecodeServerDynamickey(reply.data() + 4, reply[3], record, 80);
        int n = 0;
        const unsigned char* got = rx.getdynamickey(&n);
        ASSERT_EQ(std::vector<unsigned char>(got, got + n), key);
    }
}

// Each case starts from a correct reply and spoils one aspect of it. The outcome is checked twice:
// in the key store, and in what the tracker client was told.
TEST(KeyReply, TakenOnlyWhenAskedForAndWellFormed)
{
    const std::vector<unsigned char> key = {0x5A, 0x01, 0x02, 0x03};
    struct stCase {
        const char* name;
        bool ask;
        const char* from;
        uint16_t fromPort;
        int declaredLen; // the length byte
        int pad;         // bytes after the key
        int cut;         // bytes taken off the end
        bool stored;
    } cases[] = {
        {"asked", true, "127.14.0.1", 8002, 4, 0, 0, true},
        {"padded to 20 bytes", true, "127.14.0.1", 8002, 4, 12, 0, true},
        {"longer than 20 bytes", true, "127.14.0.1", 8002, 4, 13, 0, false},
        {"key length 0", true, "127.14.0.1", 8002, 0, 4, 0, false},
        {"key length 17", true, "127.14.0.1", 8002, 17, 0, 0, false},
        {"shorter than its key", true, "127.14.0.1", 8002, 4, 0, 1, false},
        {"not asked", false, "127.14.0.1", 8002, 4, 0, 0, false},
        {"third address", true, "127.14.0.9", 8002, 4, 0, 0, false},
        {"asked server, other port", true, "127.14.0.1", 8003, 4, 0, 0, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new socket for each case, because a key or an open request left from an earlier case
        // would change the result.
        auto s = NewSocket();
        if (c.ask)
            s->GetServerDynamickey("127.14.0.1", 8002);
        std::vector<unsigned char> r = KeyReply(s->GetMachineInfo(), key);
        // The steps run in this order on an 8-byte reply (4 header, 4 key). A pad of 12 gives 20
        // bytes and 13 gives 21; a cut of 1 leaves 7 bytes that still declare a 4-byte key.
        r[3] = (unsigned char)c.declaredLen;
        r.insert(r.end(), (size_t)c.pad, 0x77);
        r.resize(r.size() - (size_t)c.cut);
        sockaddr_in from = Addr(c.from, c.fromPort);
        s->ParseOnReceive(7, from, 1, r.data(), (int)r.size());
        stServerDKey e;
        EXPECT_EQ(s->FindServerDKey(from.sin_addr.s_addr, from.sin_port, &e), c.stored ? 1 : 0);
        EXPECT_EQ(CRecorderClient::Of(*s)->KeyReady().size(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(std::vector<unsigned char>(e.key, e.key + e.dwKeyLen), key);
            // The socket handle passed to ParseOnReceive is stored with the key.
            EXPECT_EQ(e.lSocket, 7);
        }
    }
}

TEST(KeyReply, TheFirstKeyOfAServerStays)
{
    auto s = NewSocket();
    ASSERT_EQ(GiveKey(*s, kServer, {0x21, 0x22}), 1);
    // A repeated reply still counts as handled and returns 1, though its key is not stored. The
    // two keys differ in length, so the length returned below also shows which one was kept.
    ASSERT_EQ(GiveKey(*s, kServer, {0x31, 0x32, 0x33}), 1);
    unsigned char key[16];
    int len = 0;
    long sock = -1;
    ASSERT_EQ(s->GetLocalSaveServerDKey(kServer.sin_addr.s_addr, kServer.sin_port, key, &len, &sock), 1);
    EXPECT_EQ(std::vector<unsigned char>(key, key + len), (std::vector<unsigned char>{0x21, 0x22}));
    EXPECT_EQ(s->GetServerDKeyCount(), 1u);
    // Both replies told the tracker client that the server has a key.
    EXPECT_EQ(CRecorderClient::Of(*s)->KeyReady().size(), 2u);
}

// Lengths are derived from the routing table itself, so a route added there is tested without a
// change here. A refused packet must return 0 and raise nBadLength by exactly one.
TEST(Routing, EveryRoutedCommandArrivesOnlyAtItsExactLength)
{
    auto s = NewSocket();
    CRecorderClient* rec = CRecorderClient::Of(*s);
    const std::vector<unsigned char> key = {0x6B, 0x13, 0x7F, 0x42, 0x05, 0x99, 0x10, 0x01};
    ASSERT_EQ(GiveKey(*s, kServer, key), 1);
    sockaddr_in peer = Addr("127.14.0.7", 8091);

    int count = 0;
    const stQaxCmdRoute* table = QaxCmdRouteTable(&count);
    for (int i = 0; i < count; ++i) {
        const stQaxCmdRoute& r = table[i];
        // Key replies follow rules of their own, which the KeyReply tests cover.
        if (r.bRoute == QAX_ROUTE_KEY_REPLY)
            continue;
        SCOPED_TRACE("class " + std::to_string(r.bClass) + " command " + std::to_string(r.bCmd));
        bool scrambled = r.bClass == QAX_CMD_CLASS_SCRAMBLED;
        // (length, count written at the count offset, taken?)
        std::vector<std::tuple<int, uint32_t, bool>> lengths;
        // A base of 0 marks a command without a fixed length, so a 5-byte and a 100-byte packet
        // must both be taken.
        if (r.wBase == 0) {
            lengths = {{5, 0, true}, {100, 0, true}};
        } else if (r.wUnit == 0) {
            lengths = {{r.wBase, 0, true}, {r.wBase - 1, 0, false}, {r.wBase + 1, 0, false}};
        } else {
            for (uint32_t n : {0u, 1u, 3u}) {
                int exact = (int)QaxCmdLengthFor(r, n);
                // Some routes refuse a count of 0 even when the length matches it.
                bool ok = !(r.bCountNonZero && n == 0);
                lengths.push_back({exact, n, ok});
                lengths.push_back({exact + 1, n, false});
                // One byte less is tried only while the 4-byte count field still fits, since the
                // count could not be written otherwise.
                if (exact - 1 >= r.wCountAt + 4)
                    lengths.push_back({exact - 1, n, false});
            }
            // A count whose product wraps in 32 bits onto this length.
            uint32_t wrap = (uint32_t)(((1ull << 32) + r.wUnit - 1) / r.wUnit);
            // With a unit of 6, wrap is 715827883; times 6 that is 4294967298, which is 2 in 32
            // bits, so the length comes out as base + 2. A check in 32-bit arithmetic would accept
            // that huge count.
            int wrapped = (int)(uint32_t)(r.wBase + r.wUnit * wrap);
            // For a unit of 1 the count is 2^32, which becomes 0 in 32 bits and is no wrap case,
            // so it is skipped.
            if (wrap != 0 && wrapped >= r.wCountAt + 4 && wrapped < 1500)
                lengths.push_back({wrapped, wrap, false});
        }
        for (auto [len, n, taken] : lengths) {
            SCOPED_TRACE("length " + std::to_string(len));
            std::vector<unsigned char> d((size_t)len, 0x3C);
            d[0] = r.bClass;
            d[1] = r.bCmd;
            d[2] = 0;
            if (r.wUnit && (size_t)r.wCountAt + 4 <= d.size())
                QaxPutU32(&d[r.wCountAt], n);
            // Scrambled commands must come from kServer, which has given a key. Plain ones come
            // from a peer that has none, which shows that they need no key.
            std::vector<unsigned char> wire = scrambled ? Scrambled(d, key) : d;
            sockaddr_in from = scrambled ? kServer : peer;
            size_t liveBefore = rec->Cmds().size();
            uint64_t badBefore = s->GetStat().nBadLength;
            EXPECT_EQ(s->ParseOnReceive(0, from, 1, wire.data(), (int)wire.size()), taken ? 1 : 0);
            // Other routes don't reach the recorder, so they are judged by the return value and
            // the counter alone.
            if (r.bRoute == QAX_ROUTE_LIVE) {
                ASSERT_EQ(rec->Cmds().size(), liveBefore + (taken ? 1 : 0));
                if (taken) {
                    EXPECT_EQ(rec->Cmds().back().data, d) << "not descrambled";
                }
            }
            EXPECT_EQ(s->GetStat().nBadLength, badBefore + (taken ? 0 : 1));
        }
    }
}

TEST(Routing, ClassesAndCommandsOutsideTheTableAreDropped)
{
    auto s = NewSocket();
    CRecorderClient* rec = CRecorderClient::Of(*s);
    const std::vector<unsigned char> key = {0x44, 0x45};
    ASSERT_EQ(GiveKey(*s, kServer, key), 1);
    sockaddr_in unkeyed = Addr("127.14.0.2", 8002), peer = Addr("127.14.0.7", 8091);
    auto Pkt = [](uint8_t cls, uint8_t cmd, size_t len) {
        std::vector<unsigned char> d(len, 0);
        d[0] = cls;
        d[1] = cmd;
        return d;
    };
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
        bool scramble;
        sockaddr_in from;
        int result;
        const char* where; // live, dig, umd5 or none
    } cases[] = {
        {"plain 9 goes to hole punching", Pkt(0xE0, 9, 25), false, peer, 1, "dig"},
        {"plain 227 is taken only scrambled", Pkt(0xE0, 227, 11), false, peer, 0, "none"},
        {"scrambled 3 does nothing", Pkt(0xE1, 3, 9), true, kServer, 1, "umd5"},
        {"scrambled 224 reaches the tracker client", Pkt(0xE1, 224, 30), true, kServer, 1, "live"},
        {"scrambled 232 reaches the tracker client", Pkt(0xE1, 232, 32), true, kServer, 1, "live"},
        {"scrambled from a server without a key", Pkt(0xE1, 237, 28), true, unkeyed, 0, "none"},
        {"scrambled 64 is taken only plain", Pkt(0xE1, 64, 12), true, kServer, 0, "none"},
        {"another class", Pkt(0xE2, 237, 28), false, kServer, 0, "none"},
        {"four bytes", Pkt(0xE0, 9, 4), false, peer, 0, "none"},
    };
    // The socket and its counters are shared by all cases, so each case compares differences and
    // not totals.
    for (stCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t live = rec->Cmds().size();
        uint64_t dig = s->GetStat().nToDig, umd5 = s->GetStat().nGetUMD5;
        std::vector<unsigned char> wire = c.scramble ? Scrambled(c.d, key) : c.d;
        EXPECT_EQ(s->ParseOnReceive(0, c.from, 1, wire.data(), (int)wire.size()), c.result);
        EXPECT_EQ(rec->Cmds().size() - live, std::string(c.where) == "live" ? 1u : 0u);
        EXPECT_EQ(s->GetStat().nToDig - dig, std::string(c.where) == "dig" ? 1u : 0u);
        EXPECT_EQ(s->GetStat().nGetUMD5 - umd5, std::string(c.where) == "umd5" ? 1u : 0u);
    }
}

TEST(ScrambledSend, RefusesWhatCannotOrMustNotGoOut)
{
    auto s = NewSocket();
    ASSERT_EQ(GiveKey(*s, kServer, {0x10, 0x20}), 1);
    sockaddr_in zeroFirst = Addr("127.14.0.3", 8002);
    // This key is accepted and stored, but XOR with 0 would leave byte 1, the command, readable on
    // the wire. The refusal therefore has to come from the send.
    ASSERT_EQ(GiveKey(*s, zeroFirst, {0x00, 0x20}), 1);
    std::vector<unsigned char> login(28, 0);
    login[0] = 0xE1;
    login[1] = 237;
    std::vector<unsigned char> plain = login;
    plain[0] = 0xE0;
    std::vector<unsigned char> big(1301, 0);
    big[0] = 0xE1;
    big[1] = 237;
    struct stCase {
        const char* name;
        const char* server;
        int port;
        // The length is kept apart from the buffer, so lengths 0 and 1 can be tried on a full
        // 28-byte packet.
        const std::vector<unsigned char>* p;
        int len;
    } cases[] = {
        {"plain class", "127.14.0.1", 8002, &plain, 28},
        {"no server", nullptr, 8002, &login, 28},
        {"server not dotted", "tracker.example", 8002, &login, 28},
        {"port 0", "127.14.0.1", 0, &login, 28},
        {"port above 65535", "127.14.0.1", 70000, &login, 28},
        {"length 0", "127.14.0.1", 8002, &login, 0},
        {"length 1", "127.14.0.1", 8002, &login, 1},
        {"longer than the control channel carries", "127.14.0.1", 8002, &big, 1301},
        {"key whose first byte is 0", "127.14.0.3", 8002, &login, 28},
        {"no key yet", "127.14.0.4", 8002, &login, 28},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Scrambling works in place, so the send must not apply it to the caller's buffer. A
        // caller that tries again after a refusal needs the plain packet.
        std::vector<unsigned char> before = *c.p;
        EXPECT_EQ(s->BSendEnCodePack(c.server, c.port, c.p->data(), c.len, 1), 0);
        EXPECT_EQ(*c.p, before) << "the caller's packet changed";
    }
    // The refused send asked the unknown server for its key, so its reply is
    // taken now.
    sockaddr_in asked = Addr("127.14.0.4", 8002);
    std::vector<unsigned char> r = KeyReply(s->GetMachineInfo(), {0x55});
    EXPECT_EQ(s->ParseOnReceive(0, asked, 1, r.data(), (int)r.size()), 1);
    EXPECT_EQ(s->FindServerDKey(asked.sin_addr.s_addr, asked.sin_port, nullptr), 1);
}

TEST(ReceivedDatagrams, FuzzReachesTheTrackerClientOnlyWithExactLengths)
{
    auto s = NewSocket();
    CRecorderClient* rec = CRecorderClient::Of(*s);
    const std::vector<unsigned char> key = {0x29, 0x8C, 0x03};
    ASSERT_EQ(GiveKey(*s, kServer, key), 1);
    int count = 0;
    const stQaxCmdRoute* table = QaxCmdRouteTable(&count);
    std::mt19937 rng(1414);
    // Only the first source has a key, so scrambled commands from the other two can't be opened.
    sockaddr_in sources[] = {kServer, Addr("127.14.0.8", 8091), Addr("127.14.0.9", 8002)};
    const uint8_t classes[] = {0xE0, 0xE1, 0x00, 0xFF};
    for (int i = 0; i < 30000; ++i) {
        const stQaxCmdRoute& r = table[rng() % (unsigned)count];
        size_t len = rng() % 1500;
        // About a third of the rounds aim at an exact length for 0..7 units, or one byte to either
        // side. Purely random lengths would seldom hit the boundary.
        if (rng() % 3 == 0 && r.wBase)
            len = (size_t)((long)QaxCmdLengthFor(r, rng() % 8) + (long)(rng() % 3) - 1);
        std::vector<unsigned char> d(len);
        for (auto& b : d)
            b = (unsigned char)rng();
        if (len >= 2) {
            // Class and command each keep the route's value at least three times in four, so many
            // packets get past the table lookup to the length check.
            d[0] = rng() % 4 ? r.bClass : classes[rng() % 4];
            d[1] = rng() % 4 ? r.bCmd : (unsigned char)rng();
        }
        // Half the time the count is made to fit the length. The division rounds down, so a length
        // that is not the base plus whole units still mismatches: base 20, unit 6 and length 33
        // give count 2, which needs 32.
        if (r.wUnit && len >= (size_t)r.wCountAt + 4 && rng() % 2)
            QaxPutU32(&d[r.wCountAt], (uint32_t)((len - r.wBase) / r.wUnit));
        sockaddr_in from = sources[rng() % 3];
        // An empty datagram is passed as a null pointer with length 0, so that input is covered
        // too.
        s->ParseOnReceive((long)(rng() % 3), from, 1, d.empty() ? nullptr : d.data(), (int)len);
    }
    // Whatever got through is looked up again from its recorded bytes. The asserts on size and
    // route come first because the later checks read those bytes and use the pointer.
    for (const stSeenCmd& c : rec->Cmds()) {
        ASSERT_GE(c.data.size(), 5u);
        const stQaxCmdRoute* r = QaxCmdFindRoute(c.data[0], c.data[1]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->bRoute, QAX_ROUTE_LIVE);
        EXPECT_EQ(QaxCmdLengthOk(*r, c.data.data(), (int)c.data.size()), 1);
    }
    // Without a lower bound the loop above would also pass if nothing had arrived.
    EXPECT_GT(rec->Cmds().size(), 100u) << "the fuzz loop hardly reached the tracker client";
}
