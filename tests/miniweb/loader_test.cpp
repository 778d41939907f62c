// The module loader on its own: control texts, the static binding, output
// hand-over, and jobs that run while someone tries to unload their module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CQaxDyLib2SLib.h"
#include "CQaxModLoader.h"
#include "MiniWebTestUtil.h"
#include "TestModule.h"

using namespace mwtest;

namespace {

// The closing '&' ends the module name. A load also works without it, but a call needs it: the
// table below has a 'P' text without '&' that is refused although the module is loaded.
const char* const kLoad = "mod_op_code=L&param_type=txt&mod_name=M3u8Mod.mod&";
const char* const kUnload = "mod_op_code=U&param_type=txt&mod_name=M3u8Mod.mod&";
const char* const kCall = "mod_op_code=P&param_type=txt&mod_name=M3u8Mod.mod&";

// Builds the whole expected reply, so the comparisons cover status line and headers as well as the
// body. An empty type still leaves the "Content-Type: " header in place, with nothing after it.
std::string Reply(const std::string& body, const std::string& type = "text/html; charset=utf-8")
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-cache\r\nConnection: close\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// Porcess with a body; answers the reply text and checks its length field.
std::string Control(CQaxModLoader& l, const char* ctrl, const std::string& body = "")
{
    // The length is passed both ways: it goes in as the body's size and comes back as the reply's
    // size. An empty body is handed over as a null pointer with length 0.
    std::string copy = body;
    int len = (int)copy.size();
    char* r = l.Porcess(ctrl, copy.empty() ? nullptr : copy.data(), &len);
    if (!r)
        return "(none)";
    std::string s(r, (size_t)len);
    // The reply must carry a closing NUL that its length doesn't count, and no NUL earlier on.
    EXPECT_EQ(strlen(r), (size_t)len);
    // The reply belongs to the caller and comes from malloc, so it is released with free.
    free(r);
    return s;
}

class LoaderTest : public ::testing::Test {
protected:
    // Binding afresh restores the entry points after the test that binds null ones, and starts the
    // counters at zero, which the exact counts below rely on.
    void SetUp() override { testmod::Bind(); }
    // Runs even when an assertion ended the test early, so the gate is not left closed for jobs of
    // a later test.
    void TearDown() override { testmod::OpenGate(); }
};

} // namespace

TEST_F(LoaderTest, ControlTextsAnswerSuccessOrFailure)
{
    // The rows run in order on one loader and each builds on the state the rows before it left, so
    // moving or adding one can change later answers and the totals checked after the loop.
    struct {
        const char* ctrl;
        const char* body;
        std::string reply;
        // What GetModState answers after the step: 0 when the module is not loaded, 1 when it is
        // loaded and idle. Checking it after refused texts too shows that they changed nothing.
        int stateAfter;
    } steps[] = {
        {kUnload, "", Reply("result=failed&"), 0},                      // nothing loaded yet
        {kCall, "echo", Reply("result=failed&"), 0},                    // nor callable
        {"mod_op_code=L&param_type=xyz&mod_name=M3u8Mod.mod&", "", Reply("result=failed&"), 0},
        {"mod_op_code=L&param_type=txt&mod_name=Other.mod&", "", Reply("result=failed&"), 0},
        {"mod_op_code=X&param_type=txt&mod_name=M3u8Mod.mod&", "", Reply("result=failed&"), 0},
        {"mod_op_code=L&param_type=txt&mod_name=", "", Reply("result=failed&"), 0},
        {"mod-op-code=L&param_type=txt&mod_name=M3u8Mod.mod&", "", Reply("result=failed&"), 0},
        {kLoad, "", Reply("result=success&"), 1},
        {kLoad, "", Reply("result=success&"), 1}, // a second load only calls Init again
        {"mod_op_code=L&param_type=bin&mod_name=M3u8Mod.mod", "", Reply("result=success&"), 1},
        {"mod_op_code=P&param_type=txt&mod_name=M3u8Mod.mod", "raw4", Reply("result=failed&"), 1}, // no '&'
        {kCall, "raw4", Reply("ABCD", ""), 1},               // output; no content type written
        {kCall, "raw4 type", Reply("ABCD", "application/x-test"), 1},
        {kCall, "silent", Reply("result=success&"), 1},
        {kUnload, "", Reply("result=success&"), 0},
        {kUnload, "", Reply("result=failed&"), 0},
    };
    CQaxModLoader loader(32);
    for (const auto& s : steps) {
        EXPECT_EQ(s.reply, Control(loader, s.ctrl, s.body)) << s.ctrl << " / " << s.body;
        EXPECT_EQ(s.stateAfter, CQaxModLoader::GetModState(&loader, "M3u8Mod.mod")) << s.ctrl;
    }
    // Three loads succeed (twice kLoad, once the "bin" text) and each calls Init. Of the two
    // closing unloads just the first finds a module to destroy.
    EXPECT_EQ(3, testmod::Inits());
    EXPECT_EQ(1, testmod::Destroys());
    // Release once per module call, with or without output.
    EXPECT_EQ(testmod::Inits() + testmod::Jobs() + testmod::Destroys(), testmod::Releases());
    // Without a control text there is no reply at all, not even a failure reply; Control turns the
    // null pointer into "(none)".
    EXPECT_EQ("(none)", Control(loader, nullptr));
}

TEST_F(LoaderTest, ShortControlTextsAreNeverReadPastTheirEnd)
{
    CQaxModLoader loader(32);
    std::string full = kLoad;
    // "mod_op_code=L&" is 14 characters, "param_type=txt&" 15 and "mod_name=" 9, together 38.
    // Lengths 0 to 37 therefore all stop before the module name could begin.
    for (size_t n = 0; n < 38; ++n) {
        // Exactly n bytes on the heap: a read past the end is caught.
        std::vector<char> text(full.begin(), full.begin() + (long)n);
        text.push_back('\0');
        EXPECT_EQ(Reply("result=failed&"), Control(loader, text.data())) << n;
    }
    EXPECT_EQ(0, testmod::Inits());
}

TEST_F(LoaderTest, BindingKnowsOnlyTheLiveModuleName)
{
    // The near misses are one letter short, one letter long and in another case, so neither a
    // prefix match nor a case-blind one would pass. Key 0 stands for an unknown name.
    struct {
        const char* name;
        uint32_t key;
    } names[] = {{"M3u8Mod.mod", 4096}, {"M3u8Mod.mo", 0}, {"M3u8Mod.modx", 0}, {"m3u8mod.mod", 0},
                 {"", 0},            {"MediaSvr.mod", 0}};
    for (const auto& n : names) {
        EXPECT_EQ(n.key, CQaxDyLib2SLib::D2SGetCRC32(n.name, (int)strlen(n.name))) << n.name;
        EXPECT_EQ(n.key, CQaxModLoader::GetCrc32Code(n.name)) << n.name;
        EXPECT_EQ(n.key != 0, CQaxDyLib2SLib::D2SLoad(n.name, 0) != nullptr) << n.name;
    }
    void* h = CQaxDyLib2SLib::D2SLoad("M3u8Mod.mod", 0);
    // The handle is just the key 4096 cast to a pointer, so it must not be dereferenced. The
    // neighbouring value 4097 is refused below.
    EXPECT_EQ((void*)(uintptr_t)4096, h);
    for (const char* entry : {"Init", "DoJob", "Destroy", "Release"})
        EXPECT_NE(nullptr, CQaxDyLib2SLib::D2SGetProcAddr(h, entry)) << entry;
    EXPECT_EQ(nullptr, CQaxDyLib2SLib::D2SGetProcAddr(h, "init"));
    EXPECT_EQ(nullptr, CQaxDyLib2SLib::D2SGetProcAddr((void*)(uintptr_t)4097, "Init"));
    EXPECT_EQ(-1, CQaxDyLib2SLib::D2SBind("Other.mod", nullptr, nullptr, nullptr, nullptr));

    // Unbound, the name still resolves but the module cannot load.
    ASSERT_EQ(0, CQaxDyLib2SLib::D2SBind("M3u8Mod.mod", nullptr, nullptr, nullptr, nullptr));
    CQaxModLoader loader(32);
    ExeParam p = testmod::TextCall("");
    EXPECT_EQ(-1, loader.Load("M3u8Mod.mod", &p));
    EXPECT_EQ(0, CQaxModLoader::GetModState(&loader, "M3u8Mod.mod"));
}

TEST_F(LoaderTest, ExecuteKeysAndOutputHandOver)
{
    CQaxModLoader loader(32);
    ExeParam p = testmod::TextCall("");
    // Init's 7 comes back as Load's result and does not count as a failure: the module stays
    // loaded, as the successful Execute calls below show.
    testmod::SetInitResult(7, true);
    EXPECT_EQ(7, loader.Load("M3u8Mod.mod&anything after", &p));
    // Init's output comes back as the loader's own NUL-terminated copy.
    ASSERT_NE(nullptr, p.pOutData);
    EXPECT_EQ(8, p.iOutLen);
    EXPECT_STREQ("init-out", p.pOutData);
    free(p.pOutData);

    // "M3u8Mod.mod&" has 12 characters, so 115 more make a key of 127, the longest accepted here.
    // One further character makes 128, which is refused although the name in front is still right.
    std::string key127 = "M3u8Mod.mod&" + std::string(115, 'x');
    std::string key128 = key127 + "x";
    struct {
        std::string key;
        int rc;
    } keys[] = {{"M3u8Mod.mod&", 0}, {"M3u8Mod.mod", -1}, {key127, 0}, {key128, -1}, {"Other.mod&", -1}, {"&", -1}};
    for (const auto& k : keys) {
        ExeParam q = testmod::TextCall("raw4");
        EXPECT_EQ(k.rc, loader.Execute(k.key.c_str(), &q)) << k.key;
        if (k.rc == 0) {
            ASSERT_NE(nullptr, q.pOutData);
            EXPECT_EQ(4, q.iOutLen);
            EXPECT_STREQ("ABCD", q.pOutData);
        } else {
            // A refused call leaves the output pointer null, which makes the free below harmless
            // for these rows.
            EXPECT_EQ(nullptr, q.pOutData);
        }
        free(q.pOutData);
    }
    ExeParam none = testmod::TextCall("silent");
    // A job without output still answers 0, so callers must look at pOutData as well as the result
    // before they use the output.
    EXPECT_EQ(0, loader.Execute("M3u8Mod.mod&", &none));
    EXPECT_EQ(nullptr, none.pOutData);
    EXPECT_EQ(-1, loader.Execute(nullptr, &none));
    EXPECT_EQ(-1, loader.Execute("M3u8Mod.mod&", nullptr));

    // Capacity 0 both destroys the loaded module and leaves no room for another.
    loader.ModInit(0);
    EXPECT_EQ(1, testmod::Destroys());
    ExeParam again = testmod::TextCall("");
    EXPECT_EQ(-1, loader.Load("M3u8Mod.mod", &again)); // capacity 0: every load fails
}

// Two jobs run at once; when the first ends the module is still busy, and
// it cannot be unloaded until the second ends too.
TEST_F(LoaderTest, UnloadWaitsForEveryRunningJob)
{
    CQaxModLoader loader(32);
    ASSERT_EQ(Reply("result=success&"), Control(loader, kLoad));
    // The gate has to be closed before the slow job starts, or that job could run straight
    // through.
    testmod::CloseGate();
    std::thread slow([&] {
        ExeParam p = testmod::TextCall("block slow");
        loader.Execute("M3u8Mod.mod&", &p);
        free(p.pOutData);
    });
    // Waits until the slow job is really inside DoJob; otherwise the quick one might run alone and
    // the two would never overlap.
    ASSERT_TRUE(WaitFor([] { return testmod::Blocked() == 1; }));
    std::thread quick([&] {
        ExeParam p = testmod::TextCall("quick");
        loader.Execute("M3u8Mod.mod&", &p);
        free(p.pOutData);
    });
    quick.join();
    // One of two jobs has ended. A plain busy flag cleared by the quick job would show idle here,
    // so the loader has to keep track of both.
    EXPECT_EQ(CQaxModLoader::MOD_RUNNING, CQaxModLoader::GetModState(&loader, "M3u8Mod.mod"));
    // The unload is refused at once instead of waiting: the gate is still closed, so a waiting
    // unload would hang this thread.
    EXPECT_EQ(Reply("result=failed&"), Control(loader, kUnload));
    EXPECT_EQ(0, testmod::Destroys());

    testmod::OpenGate();
    slow.join();
    EXPECT_EQ(CQaxModLoader::MOD_IDLE, CQaxModLoader::GetModState(&loader, "M3u8Mod.mod"));
    EXPECT_EQ(Reply("result=success&"), Control(loader, kUnload));
    EXPECT_EQ(1, testmod::Destroys());
}

// ModInit takes the module out at once (no new job finds it) and destroys it
// only after the job inside it has ended.
TEST_F(LoaderTest, ModInitDestroysOnlyAfterTheRunningJobEnds)
{
    CQaxModLoader loader(32);
    ASSERT_EQ(Reply("result=success&"), Control(loader, kLoad));
    testmod::CloseGate();
    std::thread job([&] {
        ExeParam p = testmod::TextCall("block");
        loader.Execute("M3u8Mod.mod&", &p);
        free(p.pOutData);
    });
    ASSERT_TRUE(WaitFor([] { return testmod::Blocked() == 1; }));
    // ModInit needs a thread of its own because it does not return before the running job ends,
    // and this thread has yet to open the gate.
    std::thread stop([&] { loader.ModInit(0); });
    ASSERT_TRUE(WaitFor([&] { return CQaxModLoader::GetModState(&loader, "M3u8Mod.mod") == 0; }));
    ExeParam late = testmod::TextCall("late");
    EXPECT_EQ(-1, loader.Execute("M3u8Mod.mod&", &late));
    EXPECT_EQ(0, testmod::Destroys());

    // The gate must open before the joins, since both threads depend on the blocked job finishing.
    testmod::OpenGate();
    job.join();
    stop.join();
    EXPECT_EQ(1, testmod::Destroys());
    // The counts alone can't tell which came first; the shared sequence numbers show that Destroy
    // began after the job had ended.
    EXPECT_GT(testmod::LastDestroySeq(), testmod::LastJobEndSeq());
}
