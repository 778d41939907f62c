// The local server over real TCP on loopback: ports, static files, the
// 404 reply, loader control, module requests, many clients, slow clients,
// the connection cap, and stopping while work is under way.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CQaxModLoader.h"
#include "CQaxSocket.h"
#include "QaxSendPaced.h"
#include "ServerFixture.h"

using namespace mwtest;

namespace {

const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 15\r\nCache-Control: no-cache\r\n"
                              "Connection: close\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nFile Not Found.";

std::string Tail(const std::string& type)
{
    return "Server: QaxMiniServer/cd-zemfo:1.01\r\nPragma: features=\"seekable,stridable\", no-cache\r\n"
           "Accept-Ranges: bytes\r\nConnection: close\r\nContent-Type: " +
           type + "\r\n\r\n";
}

std::string Whole(const std::string& body, const std::string& type)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\n" +
           Tail(type) + body;
}

std::string Partial(const std::string& file, size_t start, const std::string& type)
{
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(file.size() - start) +
           "\r\nContent-Range: bytes " + std::to_string(start) + "-" + std::to_string(file.size() - 1) + "/" +
           std::to_string(file.size()) + "\r\n" + Tail(type) + file.substr(start);
}

std::string Unsatisfiable(size_t length)
{
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nContent-Range: bytes */" +
           std::to_string(length) + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

std::string LoaderReply(const std::string& body, const std::string& type = "text/html; charset=utf-8")
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-cache\r\nConnection: close\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

std::string ModuleReply(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ModuleEcho(const std::string& text)
{
    return ModuleReply(text);
}

std::string Control(const std::string& ctrl, const std::string& body = "")
{
    std::string r = "POST /loader HTTP/1.1\r\nHost: 127.0.0.1\r\ntesk-mod: " + ctrl + "\r\n";
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

const std::string kFile = Pattern(1000);
const char* const kBin = "application/octet-stream";
const char* const kHtml = "text/html; charset=utf-8";

// Listening sockets that keep ports taken for the length of a test.
struct PortBlockers {
    std::vector<std::unique_ptr<CQaxSocket>> socks;
    bool Take(int port)
    {
        auto s = std::make_unique<CQaxSocket>(port, SOCK_STREAM, IPPROTO_TCP, 5, 0);
        if (!s->IsOK())
            return false;
        socks.push_back(std::move(s));
        return true;
    }
};

struct stPortCase {
    std::vector<int> taken;
    int result; // the listen port, or the error code
};

void PrintTo(const stPortCase& c, std::ostream* os)
{
    *os << c.taken.size() << " ports taken, expect " << c.result;
}

class MiniWebPortTest : public MiniWebServerTest, public ::testing::WithParamInterface<stPortCase> {};

} // namespace

TEST_P(MiniWebPortTest, ListensOnTheFirstFreeOfFivePorts)
{
    PortBlockers blockers;
    for (int p : GetParam().taken)
        ASSERT_TRUE(blockers.Take(p)) << p;
    int rc = Start();
    if (GetParam().result < 0) {
        EXPECT_EQ(GetParam().result, rc);
        EXPECT_EQ(0, m_Server.GetListenPort());
        return;
    }
    ASSERT_EQ(0, rc);
    ASSERT_EQ(GetParam().result, m_Server.GetListenPort());
    EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin"), GetParam().result).bytes);
}

INSTANTIATE_TEST_SUITE_P(Ports, MiniWebPortTest,
                         ::testing::Values(stPortCase{{}, 8090}, stPortCase{{8090}, 8091}, stPortCase{{8091}, 8090},
                                           stPortCase{{8090, 8091}, 8093},
                                           stPortCase{{8090, 8091, 8093, 8096}, 8100},
                                           stPortCase{{8090, 8091, 8093, 8096, 8100}, -1002}),
                         [](const ::testing::TestParamInfo<stPortCase>& info) {
                             std::string name = "Taken";
                             for (int p : info.param.taken)
                                 name += "_" + std::to_string(p);
                             return info.param.taken.empty() ? std::string("NoneTaken") : name;
                         });

// The server closes every connection first, so its side of each one waits
// out its close on the listen port. A restarted server must get that port
// back at once, time after time, and still never share it with another.
TEST_F(MiniWebServerTest, TwentyRestartsInARowKeepThePort)
{
    for (int i = 0; i < 20; ++i) {
        CQaxMiniWeb server;
        ASSERT_EQ(0, server.Create(8090, m_Root.Path().c_str())) << "start " << i;
        server.SetAlloc(&m_Table);
        ASSERT_EQ(8090, server.GetListenPort()) << "start " << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes) << "start " << i;
        if (i == 19) {
            // A second server while the first one listens takes the next port.
            ASSERT_EQ(0, Start());
            EXPECT_EQ(8091, m_Server.GetListenPort());
            EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin"), 8091).bytes);
        }
        server.Destroy();
    }
}

TEST_F(MiniWebServerTest, CreateRefusesALongRootAndASecondStart)
{
    std::string longRoot(1023, 'r');
    EXPECT_EQ(-1001, m_Server.Create(8090, longRoot.c_str()));
    EXPECT_EQ(0, m_Server.GetListenPort());
    ASSERT_EQ(0, Start());
    EXPECT_EQ(-1999, m_Server.Create(8090, m_Root.Path().c_str()));
    EXPECT_EQ(8090, m_Server.GetListenPort());
    // The start loaded the module bound under the live module's name.
    EXPECT_EQ(1, testmod::Inits());
    EXPECT_EQ(1, CQaxModLoader::GetModState(m_Server.GetLoader(), "M3u8Mod.mod"));
}

TEST_F(MiniWebServerTest, StaticFilesByteForByte)
{
    // Larger than what fits behind the header in one send.
    const std::string big = Pattern(10000);
    m_Root.Write("big.bin", big);
    ASSERT_EQ(0, Start());
    struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {Get("/file.bin"), Whole(kFile, kBin)},
        {Get("/file.bin", "Range: bytes=100-200\r\n"), Partial(kFile, 100, kBin)}, // the end is ignored
        {Get("/file.bin", "Range: bytes=0-\r\n"), Whole(kFile, kBin)},
        {Get("/file.bin", "Range: bytes=999-\r\n"), Partial(kFile, 999, kBin)},
        {Get("/big.bin"), Whole(big, kBin)},
        {Get("/big.bin", "Range: bytes=100-\r\n"), Partial(big, 100, kBin)},
        {Get("/big.bin", "Range: bytes=9000-\r\n"), Partial(big, 9000, kBin)},
        {Get("/file.bin", "Range: bytes=1000-\r\n"), Unsatisfiable(1000)},
        {Get("/file.bin", "Range: bytes=5000-\r\n"), Unsatisfiable(1000)},
        {Get("/file.bin", "Range: bytes=99999999999999999999999-\r\n"), Unsatisfiable(1000)},
        {Get("/file.bin", "Range: bytes=-100\r\n"), Whole(kFile, kBin)},
        {Get("/file.bin", "Range: items=5-\r\n"), Whole(kFile, kBin)},
        {Get("/"), Whole("<html>root</html>", kHtml)},
        {Get("/sub/"), Whole("<html>sub</html>", kHtml)},
        {Get("/sub"), kNotFound},
        {Get("/missing.htm"), kNotFound},
        {Get("/a/../b"), kNotFound},
        {Get("/b"), Whole("bee", kHtml)},
        {Get("/empty.bin"), kNotFound},
        {Get("/x.ts"), Whole(Pattern(188), "video/MP2T")},
        {Get("/x.ts?ChannelID=1"), Whole(Pattern(188), kHtml)},
        {Get("/live.m3u8"), Whole("#EXTM3U\n", "application/x-mpegURL")},
        {Get("/INDEX.HTM"), Whole("upper", kHtml)},
        {Get("/a.cmt.mp4"), Whole("cmt-media", "video/mp4")}, // offered to no media module, then static
        {"GET file.bin HTTP/1.0\r\n\r\n", kNotFound},          // not a path under the root
        {Get("/" + std::string(300, 'x')), kNotFound},
    };
    for (const auto& c : cases) {
        stReply r = Exchange(c.request);
        EXPECT_TRUE(r.closed) << c.request;
        EXPECT_EQ(c.reply, r.bytes) << c.request;
    }
}

TEST_F(MiniWebServerTest, RealClientFetchesWholeAndPartialFiles)
{
    ASSERT_EQ(0, Start());
    stCurl whole = Curl("http://127.0.0.1:8090/file.bin");
    EXPECT_EQ(0, whole.exitCode);
    EXPECT_EQ(kFile, whole.out);
    stCurl part = Curl("-i -r 100- http://127.0.0.1:8090/file.bin");
    EXPECT_EQ(0, part.exitCode);
    EXPECT_EQ(0u, part.out.find("HTTP/1.1 206 Partial Content\r\n"));
    EXPECT_EQ("bytes 100-999/1000", HeaderOf(part.out, "Content-Range"));
    EXPECT_EQ("900", HeaderOf(part.out, "Content-Length"));
    EXPECT_EQ(kFile.substr(100), BodyOf(part.out));
    stCurl beyond = Curl("-o /dev/null -w '%{http_code}' -r 1000- http://127.0.0.1:8090/file.bin");
    EXPECT_EQ("416", beyond.out);
    stCurl missing = Curl("-i http://127.0.0.1:8090/nothing.htm");
    EXPECT_EQ(kNotFound, missing.out);
    // curl itself folds "/a/../b" into "/b"; --path-as-is sends it as it is.
    stCurl up = Curl("--path-as-is -i http://127.0.0.1:8090/a/../b");
    EXPECT_EQ(kNotFound, up.out);
}

TEST_F(MiniWebServerTest, WebRootFallbackForLanUserFile)
{
    TempRoot tmp;
    tmp.Write("lanuser.xml", "<lan/>");
    std::string tmpPath = tmp.Path() + "/";
    std::vector<char> buf(tmpPath.begin(), tmpPath.end());
    buf.push_back('\0');
    g_TmpPath = buf.data();
    ASSERT_EQ(0, Start());
    EXPECT_EQ(Whole("<lan/>", "application/xml"), Exchange(Get("/lanuser.xml")).bytes);
    EXPECT_EQ(kNotFound, Exchange(Get("/other.xml")).bytes);
    m_Server.Destroy();
    g_TmpPath = nullptr;
}

TEST_F(MiniWebServerTest, BadOrForeignRequestsAreClosedWithoutAReply)
{
    ASSERT_EQ(0, Start());
    const std::string longName(123, 'm');
    const std::string name122(122, 'm');
    struct {
        std::string request;
        bool halfClose; // the client ends its side after sending
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost:x\r\n\r\n", false},
        {"GET / HTTP/1.1\nHost: x\n\n", true},
        {"GET /only\r\nHost: x\r\n\r\n", false},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: x\r\n", true}, // header never completed
        {Get("/plug_in/Other/x"), false},
        {Get("/plug_in/" + longName + "/x"), false},
        {Get("/plug_in/" + name122 + "/x"), false},
        {Get("/plug_in"), false},
        {Get("/plug_in/M3u8Mod/silent"), false},
    };
    for (const auto& c : cases) {
        int fd = Connect("127.0.0.1", 8090);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.request));
        if (c.halfClose)
            shutdown(fd, SHUT_WR);
        stReply r = ReadToClose(fd);
        close(fd);
        EXPECT_TRUE(r.closed) << c.request;
        EXPECT_EQ("", r.bytes) << c.request;
    }
    // The server is unharmed.
    EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes);
}

TEST_F(MiniWebServerTest, LoaderControlLoadsCallsAndUnloads)
{
    ASSERT_EQ(0, Start());
    CQaxModLoader* loader = m_Server.GetLoader();
    const std::string L = "mod_op_code=L&param_type=txt&mod_name=M3u8Mod.mod&";
    const std::string P = "mod_op_code=P&param_type=txt&mod_name=M3u8Mod.mod&";
    const std::string U = "mod_op_code=U&param_type=txt&mod_name=M3u8Mod.mod&";
    struct {
        std::string request;
        std::string reply;
        int stateAfter;
    } steps[] = {
        {Control(P, "raw4"), LoaderReply("ABCD", ""), 1},
        {Control(P, "raw4 type"), LoaderReply("ABCD", "application/x-test"), 1},
        {Control(P, "say hello"), LoaderReply(ModuleEcho("say hello"), ""), 1},
        {Control(L), LoaderReply("result=success&"), 1},
        {Control("mod_op_code=L&param_type=abc&mod_name=M3u8Mod.mod&"), LoaderReply("result=failed&"), 1},
        {Control("mod_op_code=L"), LoaderReply("result=failed&"), 1},
        {Control(U), LoaderReply("result=success&"), 0},
        {Control(P, "raw4"), LoaderReply("result=failed&"), 0},
        {Control(U), LoaderReply("result=failed&"), 0},
        {Control(L), LoaderReply("result=success&"), 1},
    };
    for (const auto& s : steps) {
        stReply r = Exchange(s.request);
        EXPECT_EQ(s.reply, r.bytes) << s.request;
        EXPECT_EQ(s.stateAfter, CQaxModLoader::GetModState(loader, "M3u8Mod.mod")) << s.request;
    }
    // The body reaches the module as the call's input, typed by the text.
    EXPECT_EQ("say hello", testmod::LastCall().input);
    EXPECT_EQ(1, testmod::LastCall().wType);
    EXPECT_EQ(0, testmod::LastCall().hasSocket);

    // A real client sends the same.
    stCurl c = Curl("-i -H 'tesk-mod: " + P + "' --data-binary raw4 http://127.0.0.1:8090/");
    EXPECT_EQ(0, c.exitCode);
    EXPECT_EQ(LoaderReply("ABCD", ""), c.out);
}

TEST_F(MiniWebServerTest, ModuleRequestGetsTheWholeTarget)
{
    ASSERT_EQ(0, Start());
    const std::string target = "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=5&ChannelID=x";
    stCurl c = Curl("-i 'http://127.0.0.1:8090" + target + "'");
    EXPECT_EQ(0, c.exitCode);
    EXPECT_EQ(ModuleEcho(target), c.out);
    testmod::stLastCall call = testmod::LastCall();
    EXPECT_EQ(1003, call.wMagic);
    EXPECT_EQ(1, call.wType);
    EXPECT_EQ(target, call.input);
    EXPECT_EQ((int)target.size(), call.iInLen);
    EXPECT_TRUE(call.hasSocket);
    EXPECT_EQ("127.0.0.1:8090", call.host);
    EXPECT_TRUE(call.getStateIsLoaders);
    EXPECT_TRUE(call.hasLoader);
    EXPECT_EQ(0u, call.dwReserved);

    // Any separator after "plug_in", and a backslash ends the name too.
    EXPECT_EQ(ModuleEcho("/x/plug_in=M3u8Mod\\seg.ts"), Exchange(Get("/x/plug_in=M3u8Mod\\seg.ts")).bytes);
    // Without a host header the module gets none.
    EXPECT_EQ(ModuleEcho("/plug_in/M3u8Mod/a"), Exchange("GET /plug_in/M3u8Mod/a HTTP/1.0\r\n\r\n").bytes);
    EXPECT_EQ("(none)", testmod::LastCall().host);

    // A reply larger than one send chunk arrives whole.
    stReply big = Exchange(Get("/plug_in/M3u8Mod/big"));
    EXPECT_TRUE(big.closed);
    EXPECT_EQ(testmod::BigBody(), BodyOf(big.bytes));

    // The engine's own text commands take the same road without HTTP.
    ExeParam p = testmod::TextCall("raw4");
    EXPECT_EQ(0, m_Server.DirectExecute("M3u8Mod.mod&", &p));
    ASSERT_NE(nullptr, p.pOutData);
    EXPECT_STREQ("ABCD", p.pOutData);
    free(p.pOutData);
}

// A module may answer a large body from memory it shares instead of a copy:
// it goes out behind the head as one stream, and the module hears once that
// the server is done with it, whether the client read it all or went away.
// A caller that does not take a shared body gets the whole reply as before.
TEST_F(MiniWebServerTest, SharedReplyBodiesGoOutWholeAndAreGivenBack)
{
    ASSERT_EQ(0, Start());
    stReply r = Exchange(Get("/plug_in/M3u8Mod/share"));
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(ModuleReply(testmod::BigBody()), r.bytes);
    EXPECT_EQ(1, testmod::TailsGiven());
    EXPECT_TRUE(WaitFor([] { return testmod::TailsDone() == 1; }));

    // Clients that leave before the body is out.
    for (int i = 0; i < 3; ++i) {
        int fd = Connect("127.0.0.1", 8090);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, Get("/plug_in/M3u8Mod/sharehuge")));
        char buf[512];
        EXPECT_GT(recv(fd, buf, sizeof(buf), 0), 0);
        close(fd);
    }
    EXPECT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }));
    EXPECT_EQ(4, testmod::TailsGiven());
    EXPECT_EQ(4, testmod::TailsDone());

    ExeParam p = testmod::TextCall("share");
    EXPECT_EQ(0, m_Server.DirectExecute("M3u8Mod.mod&", &p));
    EXPECT_EQ(nullptr, p.pOutTail);
    ASSERT_NE(nullptr, p.pOutData);
    EXPECT_EQ(testmod::BigBody(), BodyOf(std::string(p.pOutData, (size_t)p.iOutLen)));
    free(p.pOutData);
    EXPECT_EQ(4, testmod::TailsGiven());
}

TEST_F(MiniWebServerTest, FiftyConcurrentClientsAreAllServed)
{
    ASSERT_EQ(0, Start());
    const int kClients = 50;
    std::atomic<int> good{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            if (i % 2 == 0) {
                if (Exchange(Get("/file.bin")).bytes == Whole(kFile, kBin))
                    ++good;
            } else {
                std::string t = "/plug_in/M3u8Mod/c" + std::to_string(i);
                if (Exchange(Get(t)).bytes == ModuleEcho(t))
                    ++good;
            }
        });
    }
    go = true;
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(kClients, good.load());
    EXPECT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }));
    // Threads are kept for later connections, at most one more than were
    // busy at once; those left with nothing to do end, but one stays.
    EXPECT_LE(m_Server.GetConnectionThreads(), kClients + 1);
    EXPECT_TRUE(WaitFor([&] { return m_Server.GetConnectionThreads() == 1; }));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes) << i;
    // One after another, requests find a thread waiting: the one started
    // when the first request took the last waiting thread, or the thread
    // that served the request before, counted as waiting from when it gave
    // its connection's room back (before the client saw the close),
    // however slowly it gets back to accept on a busy machine.
    EXPECT_LE(m_Server.GetConnectionThreads(), 2);
}

// A client that never finishes its header, and one that sends nothing, are
// dropped without a reply after the request time limit; others are served
// meanwhile.
TEST_F(MiniWebServerTest, SlowAndSilentClientsAreDroppedAfterTheLimit)
{
    ASSERT_EQ(0, Start());
    int slow = Connect("127.0.0.1", 8090);
    int silent = Connect("127.0.0.1", 8090);
    ASSERT_GE(slow, 0);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(SendAll(slow, "GET /file.bin HTTP/1.1\r\nHost: 127."));
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 2; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes);
    ASSERT_TRUE(SendAll(slow, "0.0.1\r\n")); // still no blank line
    const int kLimit = CQaxMiniWeb::REQUEST_LIMIT_MS;
    stReply a = ReadToClose(slow, kLimit * 3);
    stReply b = ReadToClose(silent, kLimit * 3);
    close(slow);
    close(silent);
    EXPECT_TRUE(a.closed);
    EXPECT_EQ("", a.bytes);
    EXPECT_TRUE(b.closed);
    EXPECT_EQ("", b.bytes);
    EXPECT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }));
}

TEST_F(MiniWebServerTest, ConnectionCapHolds)
{
    ASSERT_EQ(0, Start());
    const int cap = CQaxMiniWeb::MAX_CONNECTIONS;
    std::vector<int> idle;
    for (int i = 0; i < cap; ++i) {
        int fd = Connect("127.0.0.1", 8090);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == cap; }));
    // One more is closed at once: well before an admitted one would time out.
    for (int extra = 0; extra < 3; ++extra) {
        stReply r = Exchange(Get("/file.bin"), 8090, "127.0.0.1", nullptr, CQaxMiniWeb::REQUEST_LIMIT_MS / 2);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ("", r.bytes);
    }
    EXPECT_EQ(cap, m_Server.GetActiveConnections());
    for (int fd : idle)
        close(fd);
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }));
    EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes);
}

// A client that stops reading holds its connection only until a send has
// moved nothing for the stall limit (shortened here), whether the server is
// sending a file, a module's reply or a module's shared body; the device is
// served meanwhile and the connection's room comes back.
TEST_F(MiniWebServerTest, AClientThatStopsReadingIsDroppedAfterTheStallLimit)
{
    QaxSetSendStallLimitMs(300);
    m_Root.Write("huge.bin", testmod::HugeBody());
    ASSERT_EQ(0, Start());
    const char* const targets[] = {"/huge.bin", "/plug_in/M3u8Mod/huge", "/plug_in/M3u8Mod/sharehuge"};
    for (const char* target : targets) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in a = Addr("127.0.0.1", 8090);
        ASSERT_EQ(0, connect(fd, (sockaddr*)&a, sizeof(a))) << target;
        ASSERT_TRUE(SendAll(fd, Get(target))) << target;
        char buf[1024];
        ASSERT_GT(recv(fd, buf, sizeof(buf), 0), 0) << target; // the reply has begun; now stop reading
        ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 1; })) << target;
        EXPECT_EQ(Whole(kFile, kBin), Exchange(Get("/file.bin")).bytes) << target;
        EXPECT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }, 120000)) << target;
        stReply rest = ReadToClose(fd);
        close(fd);
        EXPECT_TRUE(rest.closed) << target;
        EXPECT_LT(rest.bytes.size(), (size_t)testmod::HUGE_BODY) << target;
    }
    EXPECT_EQ(1, testmod::TailsGiven());
    EXPECT_EQ(1, testmod::TailsDone());
    QaxSetSendStallLimitMs(QAX_SEND_STALL_MS);
}

// Stopping ends a module job that keeps sending on its connection, drops idle
// connections, and frees nothing a thread still uses.
TEST_F(MiniWebServerTest, DestroyEndsStreamingJobsAndIdleConnections)
{
    ASSERT_EQ(0, Start());
    int stream = Connect("127.0.0.1", 8090);
    ASSERT_GE(stream, 0);
    ASSERT_TRUE(SendAll(stream, Get("/plug_in/M3u8Mod/stream")));
    char buf[4096];
    ASSERT_GT(recv(stream, buf, sizeof(buf), 0), 0); // the stream is flowing; now stop reading
    std::vector<int> idle;
    for (int i = 0; i < 5; ++i)
        idle.push_back(Connect("127.0.0.1", 8090));
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 6; }));

    m_Server.Destroy();
    EXPECT_EQ(0, m_Server.GetActiveConnections());
    EXPECT_EQ(0, testmod::Running());
    EXPECT_EQ(1, testmod::StreamsEndedBySendFailure());
    EXPECT_EQ(0, testmod::StreamsTimedOut());
    EXPECT_EQ(1, testmod::Destroys());
    EXPECT_GT(testmod::LastDestroySeq(), testmod::LastJobEndSeq());
    EXPECT_EQ(0, m_Server.GetListenPort());
    for (int fd : idle) {
        EXPECT_TRUE(ReadToClose(fd).closed);
        close(fd);
    }
    close(stream);
    EXPECT_LT(Connect("127.0.0.1", 8090), 0);
}

TEST_F(MiniWebServerTest, DestroyWaitsForADirectJobBeforeUnloading)
{
    ASSERT_EQ(0, Start());
    testmod::CloseGate();
    std::thread job([&] {
        ExeParam p = testmod::TextCall("block");
        m_Server.DirectExecute("M3u8Mod.mod&", &p);
        free(p.pOutData);
    });
    ASSERT_TRUE(WaitFor([] { return testmod::Blocked() == 1; }));
    std::thread stop([&] { m_Server.Destroy(); });
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetListenPort() == 0; }));
    ExeParam late = testmod::TextCall("late");
    EXPECT_EQ(-1, m_Server.DirectExecute("M3u8Mod.mod&", &late));
    EXPECT_EQ(0, testmod::Destroys());
    testmod::OpenGate();
    job.join();
    stop.join();
    EXPECT_EQ(1, testmod::Destroys());
    EXPECT_GT(testmod::LastDestroySeq(), testmod::LastJobEndSeq());
}
