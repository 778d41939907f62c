// An engine restarted on the same address must not repeat the numbers of its
// previous run, and a receiver must not mistake a new command for a resent
// copy of an old one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "CUMTP.h"
#include "CUTCPData.h"
#include "QiroTestLinks.h"
#include "TestProc.h"
#include "UCMP.h"
#include "UcmpTestUtil.h"

using namespace QaxNet;
using namespace ucmptest;

namespace {

uint32_t FirstControlSequence()
{
    CUCMP c;
    c.Create(nullptr);
    PACK_UCMP_CMD d;
    memset(&d, 0, sizeof(d));
    c.UCMPSend(nullptr, Addr("127.11.1.9", 1), &d, UCMP_HEAD_LEN, 1);
    return d.dwSeq;
}

uint32_t PieceExchangeConnectionId()
{
    std::vector<uint8_t> last; // outlives the socket, which sends as it goes
    CUMTP s;
    s.CreateWithLink(new qirotest::CLastSentUmtpLink(&last));
    s.SetSocket(100);
    unsigned char md5[16] = {1, 2, 3};
    s.BindMD5(md5, 1);
    s.Connect(Addr("127.11.1.9", 8091), 7000, 5);
    return last.size() >= 16 ? QaxGetU32(&last[12]) : 0;
}

uint32_t PieceExchangeChosenPort()
{
    CUMTP s;
    s.CreateWithLink(new qirotest::CLastSentUmtpLink);
    s.Bind(0);
    return s.GetPort();
}

uint32_t OrderedStreamFirstSequence()
{
    CUTCPData rec(nullptr);
    return rec.m_nNextSeq;
}

} // namespace

// Every number another host sees is drawn afresh, whatever state the C
// library's generator is in: two processes whose generators were seeded
// alike (a clock that starts at 0 gives a handful of seeds) still differ.
TEST(RestartNumbers, NumbersPeersSeeDoNotFollowTheLibraryGenerator)
{
    struct Case {
        const char* what;
        std::function<uint32_t()> draw;
    };
    const Case cases[] = {
        {"control sequence", FirstControlSequence},
        {"piece-exchange connection id", PieceExchangeConnectionId},
        {"piece-exchange port", PieceExchangeChosenPort},
        {"ordered-stream sequence", OrderedStreamFirstSequence},
    };
    for (const Case& c : cases) {
        std::set<uint32_t> seen;
        for (int run = 0; run < 4; ++run) {
            srand(1); // the same generator state in every "process"
            seen.insert(c.draw());
        }
        EXPECT_GE(seen.size(), 3u) << c.what;
    }
}

namespace {

// A control-protocol link that records what is delivered and sent.
class RecordingLink : public CUCMPPeerLink {
public:
    std::vector<std::string> delivered;
    int acks = 0;
    int SendTo(CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in&) override
    {
        if (len == UCMP_HEAD_LEN && d[11] == UCMP_FLAG_ACK)
            ++acks;
        return len;
    }
    int SendToAll(const unsigned char* d, int len, const sockaddr_in& to) override { return SendTo(nullptr, d, len, to); }
    CQaxPeerSocket* GetCanUseSocket() override { return nullptr; }
    void RecvSysCommand(const sockaddr_in&, const char* d, int len, CQaxPeerSocket*) override
    {
        delivered.push_back(std::string(d + 15, (size_t)(len - 15)));
    }
    void AddOutIPPort(CQaxPeerSocket*, uint32_t, uint16_t) override {}
    void RecvNoDestPort(const sockaddr_in&, int, uint16_t, uint16_t, uint32_t) override {}
    void Finished() override {}
};

} // namespace

// The receiver's side: a command that reuses a (sender, sequence) pair it has
// seen is delivered when its bytes differ; a byte-identical copy is a resend
// and is acknowledged again but not delivered twice.
TEST(RestartNumbers, SameSequenceWithOtherContentIsANewCommand)
{
    CUCMP c;
    RecordingLink* link = new RecordingLink;
    c.CreateWithLink(link);
    sockaddr_in from = Addr("127.11.1.5", 18091), other = Addr("127.11.1.6", 18091);
    std::vector<unsigned char> first = Command(UCMP_FLAG_WANTACK, 5000, 7, "run-1");
    std::vector<unsigned char> second = Command(UCMP_FLAG_WANTACK, 5000, 7, "run-2");
    struct Step {
        const std::vector<unsigned char>* d;
        const sockaddr_in* from;
    };
    const Step steps[] = {{&first, &from}, {&first, &from}, {&second, &from}, {&second, &from},
                          {&first, &other}, {&first, &from}};
    for (const Step& st : steps)
        c.UCMPRecv(*st.from, (const char*)st.d->data(), (int)st.d->size(), nullptr);
    // Each copy is acknowledged; a resend is delivered once, another command
    // under the same number is delivered, and so is the same command from
    // another sender. Going back to the first bytes after the second is a new
    // command again (the sender has moved on).
    EXPECT_EQ(link->acks, 6);
    EXPECT_EQ(link->delivered, (std::vector<std::string>{"run-1", "run-2", "run-1", "run-1"}));
}

namespace {

const char* kReceiver = "127.11.2.2";
const char* kSender = "127.11.2.3";

std::unique_ptr<CChild> LoneEngine(const char* local)
{
    return std::make_unique<CChild>(
        std::vector<std::string>{UCMP_ENGINE_BIN, "--local", local, "--port", std::to_string(kPort)});
}

bool WaitPendingZero(CChild& c, int ms)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    while (NowMs() < end) {
        c.Send("pending");
        if (c.WaitFor("PENDING", 20000) == "PENDING 0")
            return true;
        usleep(100000);
    }
    return false;
}

} // namespace

// An engine restarted on the same address again and again, each run sending
// one acknowledged command: every command the sender saw acknowledged
// reaches the receiver's application.
TEST(RestartNumbers, CommandsOfARestartedEngineAreAllDelivered)
{
    // Seven engine exits in a row: the leak checker's stop-the-world pass at
    // a sanitizer build's exit was seen to hang now and then in its tracer
    // (waiting on a thread it suspends), which would read as an engine that
    // never ends. Leaks of the same engine code are checked by the other
    // engine tests; these children skip the check.
    const char* opts = getenv("ASAN_OPTIONS");
    std::string childOpts = std::string(opts ? opts : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", childOpts.c_str(), 1);
    auto receiver = LoneEngine(kReceiver);
    ASSERT_EQ(receiver->WaitFor("START", 30000), "START 0");
    const int runs = 6;
    for (int run = 0; run < runs; ++run) {
        auto sender = LoneEngine(kSender);
        ASSERT_EQ(sender->WaitFor("START", 30000), "START 0") << run;
        sender->Send(std::string("send ") + kReceiver + " " + std::to_string(kPort) + " 7 1 run-" +
                     std::to_string(run));
        ASSERT_NE(sender->WaitFor("SENT", 20000), "") << run;
        EXPECT_TRUE(WaitPendingZero(*sender, 20000)) << "run " << run << " was not acknowledged";
        sender->Send("quit");
        EXPECT_NE(sender->WaitFor("BYE", 30000), "") << run;
        EXPECT_EQ(sender->Stop(20000), 0) << run;
    }
    std::set<std::string> got;
    uint64_t end = NowMs() + 20000;
    while (got.size() < (size_t)runs && NowMs() < end) {
        for (const std::string& l : receiver->Seen())
            if (l.compare(0, 5, "RECV ") == 0)
                got.insert(l);
        if (got.size() < (size_t)runs)
            receiver->WaitFor("RECV ", 200);
    }
    std::set<std::string> want;
    for (int run = 0; run < runs; ++run)
        want.insert(std::string("RECV 7 ") + kSender + ":" + std::to_string(kPort) + " run-" + std::to_string(run));
    EXPECT_EQ(got, want);
    receiver->Send("quit");
    EXPECT_NE(receiver->WaitFor("BYE", 30000), "");
    EXPECT_EQ(receiver->Stop(20000), 0);
}
