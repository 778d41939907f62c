// The statistics text and the beacon commands: their exact texts, values
// that must not add or end pairs, refused channel codes, and the engine's
// own beacon (in this process) taking every text and filling its fields.
#include "Beacon.h"
#include "CRptInfo.h"
#include "LiveStatistics.h"
#include "RecordsTest.h"
#include "RptTestCollector.h"
#include "RptTestUtil.h"
#include "RptUrlEncode.h"

using namespace rpttest;

namespace {

// The vp and sp values the tests expect as long as they leave the settings behind them alone; a
// test that sets report_vp gets that value in its text instead.
const std::string kVp = "qirosim-video-profile";
const std::string kSp = "qirosim-site-profile";

// One device situation. The machine is a bare pointer, so give it a literal or text that outlives
// the case.
struct DeviceCase {
    const char* machine;
    fnd::NetworkStatus network;
};

// Both values are process-wide and stay until the next call. A text takes them in when it is
// built, so a test that compares "ed" has to call this before getGSInfor, not before the
// comparison.
void useDevice(const DeviceCase& d)
{
    fnd::Device::current().setMachine(d.machine);
    fnd::Reachability::setNetworkStatus(d.network);
}

// The pairs of a statistics text ("&k=v&k=v") in order, split as the
// engine splits them: at '&', then at the first '='.
std::vector<std::pair<std::string, std::string>> pairsOf(const std::string& text)
{
    // Runs of '&' add no empty pair, and a piece without '=' gets an empty value: "&a=1&&b" gives
    // {a, 1} and {b, ""}. Repeated keys are all kept, in order, so a pair smuggled in by a value
    // shows up in the result.
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '&') {
            ++at;
            continue;
        }
        size_t amp = text.find('&', at);
        std::string pair = text.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // Later '=' signs belong to the value, so an address with "?x=1" in it stays whole.
        size_t eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        // The position is left on the '&' itself; the branch at the top of the loop steps over it.
        at = amp == std::string::npos ? text.size() : amp;
    }
    return out;
}

// Order and repeats are kept, so one comparison with kTextKeys catches an added, a lost and a
// moved pair.
std::vector<std::string> keysOf(const std::string& text)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : pairsOf(text))
        keys.push_back(k);
    return keys;
}

std::string valueOf(const std::string& text, const std::string& key)
{
    for (const auto& [k, v] : pairsOf(text))
        if (k == key)
            return v;
    return "<none>";
}

// The exact keys in the order getGSInfor writes them, whatever the arguments are. A new pair in
// the text has to be added here at its place.
const std::vector<std::string> kTextKeys = {"vp", "sp", "gscm", "on", "n", "ch", "ed", "cdn", "pf", "os", "u", "tg", "wch"};

// The text built for a return to live on the engine's stream.
std::string returnToLiveText()
{
    // The arguments are channel, tag, cdn, address, live, play type, seventh "ed" part, "wch" and
    // name. The name is absent here, and "n" then takes the channel: the expected text has
    // n=cctv1. An empty name would stay empty.
    return LiveStatistics().getGSInfor("cctv1", "", "P2P", "", true, "-", "P2P_biaoqing", "直播_普通~卫视频道",
                                       std::nullopt);
}

} // namespace

TEST_F(LocalRecordsTest, TheStatisticsTextOfAReturnToLive)
{
    // The "ed" value is ten parts, each closed by '~', the last one too. Part 3 is the network,
    // part 4 the model, part 5 the play type and part 7 the argument after it.
    useDevice({"iPhone5,2", fnd::NetworkStatus::WiFi});
    EXPECT_EQ(returnToLiveText(), "&vp=" + kVp + "&sp=" + kSp +
                                      "&gscm=lvpl&on=Tesk_P2P_Player_IOS_20140303&n=cctv1&ch=cctv1"
                                      "&ed=Qiro_IOS~5.1.1~wifi~iPhone5,2~-~-~P2P_biaoqing~-~-~-~"
                                      "&cdn=P2P&pf=IOS&os=IOS&u=&tg=&wch=直播_普通~卫视频道");
}

TEST_F(LocalRecordsTest, TheDeviceTextFollowsModelAndNetwork)
{
    // The "(HD)" form and bIpad depend on "iPad" occurring in the model with that exact case:
    // "x86_64-iPad" counts, "ipad" does not. Without a network the third part is "(null)" and not
    // an empty part.
    struct Case {
        DeviceCase device;
        std::string ed;
        bool ipad;
    } cases[] = {
        {{"iPhone5,2", fnd::NetworkStatus::WiFi}, "Qiro_IOS~5.1.1~wifi~iPhone5,2~-~-~P2P_biaoqing~-~-~-~", false},
        {{"iPad3,4", fnd::NetworkStatus::Cellular}, "Qiro(HD)_IOS~5.1.1~3G~iPad3,4~-~-~P2P_biaoqing~-~-~-~", true},
        {{"iPhone6,1", fnd::NetworkStatus::NotReachable},
         "Qiro_IOS~5.1.1~(null)~iPhone6,1~-~-~P2P_biaoqing~-~-~-~", false},
        {{"x86_64-iPad", fnd::NetworkStatus::WiFi}, "Qiro(HD)_IOS~5.1.1~wifi~x86_64-iPad~-~-~P2P_biaoqing~-~-~-~", true},
        {{"ipad", fnd::NetworkStatus::WiFi}, "Qiro_IOS~5.1.1~wifi~ipad~-~-~P2P_biaoqing~-~-~-~", false},
    };
    for (const Case& c : cases) {
        useDevice(c.device);
        std::string text = returnToLiveText();
        EXPECT_EQ(valueOf(text, "ed"), c.ed) << c.device.machine;
        // A new object for each case, made after useDevice, so no answer can come from the device
        // of the case before.
        LiveStatistics s;
        EXPECT_EQ(s.getDeviceVersion(), c.device.machine);
        EXPECT_EQ(s.bIpad, c.ipad) << c.device.machine;
    }
}

TEST_F(LocalRecordsTest, ArgumentsFillTheirPairsAndAbsentOnesAreNull)
{
    // Must come before the table: the texts are built while the array is initialised, and they
    // already contain the device.
    useDevice({"iPhone5,2", fnd::NetworkStatus::WiFi});
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> pairs; // expected values
    } cases[] = {
        {LiveStatistics().getGSInfor("cctv1", "今日说法", "ChinaCache", "http://127.0.0.1:8180/hls/back.m3u8?s=1",
                                     false, "liveback", "CDN_liveback", "直播_回看~CCTV-1", "今日说法"),
         {{"gscm", "vopl"}, {"n", "今日说法"}, {"ch", "cctv1"}, {"cdn", "ChinaCache"},
          {"u", "http://127.0.0.1:8180/hls/back.m3u8?s=1"}, {"tg", "今日说法"}, {"wch", "直播_回看~CCTV-1"},
          {"ed", "Qiro_IOS~5.1.1~wifi~iPhone5,2~liveback~-~CDN_liveback~-~-~-~"}}},
        {LiveStatistics().getGSInfor(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt),
         {{"gscm", "lvpl"}, {"n", "(null)"}, {"ch", "(null)"}, {"cdn", "(null)"}, {"u", "(null)"}, {"tg", "(null)"},
          {"wch", "(null)"}, {"ed", "Qiro_IOS~5.1.1~wifi~iPhone5,2~(null)~-~(null)~-~-~-~"}}},
        {LiveStatistics().getGSInfor("cctv1", "", "", "", true, "", "", "", ""),
         {{"n", ""}, {"ch", "cctv1"}, {"tg", ""}, {"ed", "Qiro_IOS~5.1.1~wifi~iPhone5,2~~-~~-~-~-~"}}},
    };
    // The pairs listed per case are only those that depend on its arguments. Absent arguments read
    // "(null)" while empty ones stay empty, so the third case has "~~" in "ed" where the play type
    // would be.
    for (const Case& c : cases) {
        EXPECT_EQ(keysOf(c.text), kTextKeys) << c.text;
        for (const auto& [key, value] : c.pairs)
            EXPECT_EQ(valueOf(c.text, key), value) << key << " in " << c.text;
        EXPECT_EQ(valueOf(c.text, "on"), kStatisticsPlayerName);
        EXPECT_EQ(valueOf(c.text, "pf"), "IOS");
        EXPECT_EQ(valueOf(c.text, "os"), "IOS");
    }
}

TEST_F(LocalRecordsTest, OutsideValuesCannotAddOrEndPairs)
{
    useDevice({"iPhone5,2", fnd::NetworkStatus::WiFi});
    // Unescaped, this title would split into a "tg" of 中国新闻 and a second pair,
    // state=cctv-qiro+end, which is a command to end the play.
    const std::string title = "中国新闻&state=cctv-qiro+end";
    std::string text = LiveStatistics().getGSInfor("cc&tv", title, "C&D", "http://h/a?x=1&y=2", true,
                                                   "p&t", "e&7", "直播&普通~x", "News & Weather");
    // Only '&' has to be escaped here. '=' and '+' pass unchanged, since a pair is split at its
    // first '=' and a '+' cannot start a new pair.
    EXPECT_EQ(keysOf(text), kTextKeys);
    EXPECT_EQ(valueOf(text, "tg"), "中国新闻%26state=cctv-qiro+end");
    EXPECT_EQ(valueOf(text, "n"), "News %26 Weather");
    EXPECT_EQ(valueOf(text, "ch"), "cc%26tv");
    EXPECT_EQ(valueOf(text, "cdn"), "C%26D");
    EXPECT_EQ(valueOf(text, "u"), "http://h/a?x=1%26y=2");
    EXPECT_EQ(valueOf(text, "wch"), "直播%26普通~x");
    // The parts of "ed" are escaped too, each inside its place between the '~' signs.
    EXPECT_EQ(valueOf(text, "ed"), "Qiro_IOS~5.1.1~wifi~iPhone5,2~p%26t~-~e%267~-~-~-~");

    // Settings are written the same way; a NUL would end the engine's text.
    ASSERT_EQ(fnd::Settings::set("report_vp", "v&p"), 0);
    // The length of 3 is needed: built from the literal alone, the string would stop at the NUL
    // and the case would test just "a".
    text = LiveStatistics().getGSInfor(std::string("a\0b", 3), "t", "c", "u", true, "-", "-", "w", std::nullopt);
    EXPECT_EQ(valueOf(text, "vp"), "v%26p");
    EXPECT_EQ(valueOf(text, "ch"), "a%00b");
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(LocalRecordsTest, LongValuesAreCutOnACharacterBoundary)
{
    // The limit counts bytes of the escaped text, not of the value given. With one byte left, "&&"
    // adds nothing, because "%26" needs three; with three bytes left, "&z" adds "%26" and the z is
    // dropped.
    struct Case {
        std::string value;
        std::string sent;
    } cases[] = {
        {std::string(300, 'x'), std::string(kStatisticsValueMax, 'x')},
        {std::string(kStatisticsValueMax, 'y'), std::string(kStatisticsValueMax, 'y')},
        // 67 three-byte characters fill 201 bytes: 66 are kept.
        {[] {
             // Built in a loop because the repeating constructor of std::string takes a single
             // byte, and this character has three.
             std::string s;
             for (int i = 0; i < 67; ++i)
                 s += "播";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 66; ++i)
                 s += "播";
             return s;
         }()},
        // An escape is never split.
        {std::string(kStatisticsValueMax - 1, 'z') + "&&", std::string(kStatisticsValueMax - 1, 'z')},
        {std::string(kStatisticsValueMax - 3, 'z') + "&z", std::string(kStatisticsValueMax - 3, 'z') + "%26"},
    };
    for (const Case& c : cases) {
        // The value goes in as the tag, so the cut is read from "tg".
        std::string text = LiveStatistics().getGSInfor("cctv1", c.value, "c", "u", true, "-", "-", "w", std::nullopt);
        EXPECT_EQ(valueOf(text, "tg"), c.sent) << c.value.size();
    }
}

TEST(BeaconCommands, TextsOfEveryEvent)
{
    std::vector<std::string> sent;
    // The sender holds a reference to the local list, so it has to be taken out again before the
    // test returns. The checks up to that point are EXPECT, which do not leave the test early.
    Beacon::setSender([&](const char* bytes, int length) {
        EXPECT_EQ(bytes[length], '\0') << "a zero-terminated text with its length";
        sent.emplace_back(bytes, (size_t)length);
        // The commands below still return true on this 0, as they do on the engine's 1 and 300:
        // their result does not follow the sender's answer.
        return 0;
    });
    EXPECT_TRUE(Beacon::end("cctv-qiro"));
    EXPECT_TRUE(Beacon::beginload("cctv-qiro", "&vp=a&ch=b"));
    EXPECT_TRUE(Beacon::beginload("cctv-qiro", std::nullopt));
    EXPECT_TRUE(Beacon::bufwait("cctv-qiro"));
    EXPECT_TRUE(Beacon::endload("cctv-qiro"));
    EXPECT_TRUE(Beacon::bufend("cctv-qiro"));
    EXPECT_TRUE(Beacon::play("cctv-qiro"));
    EXPECT_TRUE(Beacon::pause("cctv-qiro"));
    EXPECT_TRUE(Beacon::play("")) << "a play without a channel code";
    EXPECT_TRUE(Beacon::play("频道-1"));
    // The statistics are appended directly after the event, which is why their text has to begin
    // with '&'. An absent text therefore ends up attached to the event as "beginload(null)", and
    // an empty code is written as "(null)".
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "SetGSInfor:state=cctv-qiro+end",
                        "SetGSInfor:state=cctv-qiro+beginload&vp=a&ch=b",
                        "SetGSInfor:state=cctv-qiro+beginload(null)",
                        "SetGSInfor:state=cctv-qiro+bufwait",
                        "SetGSInfor:state=cctv-qiro+endload&r=500&cr=500",
                        "SetGSInfor:state=cctv-qiro+bufend",
                        "SetGSInfor:state=cctv-qiro+play",
                        "SetGSInfor:state=cctv-qiro+pause",
                        "SetGSInfor:state=(null)+play",
                        "SetGSInfor:state=频道-1+play",
                    }));
    Beacon::setSender(nullptr);
}

TEST(BeaconCommands, ACodeThatCouldChangeTheCommandSendsNothing)
{
    // Counts calls instead of storing texts, since a refused code must not reach the sender at
    // all.
    int sent = 0;
    Beacon::setSender([&](const char*, int) { return ++sent, 0; });
    // Separators of the command, blanks and control characters, including NUL and 0x7f, are
    // refused. The '-' and the non-ASCII bytes of "频道-1" are accepted in the test above.
    for (const std::string& code : std::vector<std::string>{"a&b", "a=b", "a+end", "a?b", "a#b", "a b", "a\tb", "a\nb", "a\rb",
                                   std::string("a\0b", 3), "a\x7f", "\x01"}) {
        EXPECT_FALSE(Beacon::isCodeSendable(code)) << code;
        EXPECT_FALSE(Beacon::end(code)) << code;
        EXPECT_FALSE(Beacon::beginload(code, "&ch=x")) << code;
        EXPECT_FALSE(Beacon::pause(code)) << code;
        // The general entry is tried as well, so the check cannot sit in the named events alone.
        EXPECT_FALSE(Beacon::command(code, "play")) << code;
    }
    EXPECT_EQ(sent, 0);
    Beacon::setSender(nullptr);
}

// The 31 is the byte length of the text without its terminating zero. This test depends on earlier
// ones having set the sender back to nullptr; play still returns true although the engine's entry
// answers 300.
TEST(BeaconCommands, WithoutASenderTheEngineEntryAnswers)
{
    // The engine has not been started: its entry answers "not started".
    EXPECT_EQ(Beacon::engineSend("SetGSInfor:state=cctv-qiro+play", 31), 300);
    EXPECT_TRUE(Beacon::play("cctv-qiro"));
}

namespace {

// Differs from the loopback addresses of the simulators in the catalogue tests, so the two cannot
// meet on one port.
constexpr const char* kCollectorIp = "127.35.0.1";

// The engine's beacon in this process behind the beacon commands; its
// reports go to a collector of the test's own.
class BeaconEngineTest : public LocalRecordsTest {
protected:
    void SetUp() override
    {
        // The order matters: the port is known only once the collector exists, and the endpoints
        // are pointed at it before the engine is created. If the port check fails, the test body
        // is skipped but TearDown still runs.
        LocalRecordsTest::SetUp();
        fnd::Settings::reset();
        m_col = std::make_unique<CRptTestCollector>(kCollectorIp);
        ASSERT_GT(m_col->Port(), 0);
        PointEndpoints(kCollectorIp, m_col->Port());
        m_rpt = std::make_unique<CRptInfo>(m_ctl.Hooks());
        // The lambda looks up m_rpt on each call, so a test may replace the engine without setting
        // the sender again.
        Beacon::setSender([this](const char* bytes, int length) {
            int r = m_rpt->SetGsInfoStr(bytes, length);
            m_answers.push_back(r);
            return r;
        });
    }
    void TearDown() override
    {
        // The sender goes first, so that no command can reach an engine already destroyed. The
        // engine then goes while the collector it reports to still exists.
        Beacon::setSender(nullptr);
        m_rpt.reset();
    }

    // A field of the engine's next report.
    std::string field(const std::string& key) { return ValueOf(Pack(*m_rpt), key); }

    // Declared before m_rpt because the engine is built on its hooks; members are destroyed in
    // reverse order, so the hooks outlast the engine.
    stTestControl m_ctl;
    std::unique_ptr<CRptTestCollector> m_col;
    std::unique_ptr<CRptInfo> m_rpt;
    // What the engine answered to each text, in order; 1 means it accepted the text.
    std::vector<int> m_answers;
};

// Expected values pass through the engine's own encoder, so the tests compare contents and do not
// repeat its rules. The second argument differs by key: 32 for "ch", 96 for "tg", 97 for "n", 1024
// for "u".
std::string enc(const std::string& raw, int field)
{
    char out[1024];
    URLEncode(raw.data(), (int)raw.size(), out, field);
    return out;
}

// "ed" and "wch" are lists and have encoders of their own; the flag picks the one for "ed".
std::string encList(const std::string& raw, bool ed)
{
    char out[256];
    if (ed)
        EncodeEdList(raw.data(), (int)raw.size(), out, sizeof(out));
    else
        EncodeWchList(raw.data(), (int)raw.size(), out, sizeof(out));
    return out;
}

} // namespace

TEST_F(BeaconEngineTest, TheEngineTakesEveryStatisticsTextAndFillsItsFields)
{
    // The members ending in '_' are expectations, the others are input. The engine keeps "%26" as
    // it came and does not turn it back into '&'. Of an address it keeps scheme, host and port, so
    // the replay's path and query are missing from u_.
    struct Case {
        const char* what;
        DeviceCase device;
        StatText ch, tag, cdn, url;
        bool live;
        StatText playType, ed7, wch, n;
        // What the engine must hold, before its own encoding.
        std::string ch_, tg_, wch_, ed_, u_, n_, gscm_;
    } cases[] = {
        {"return to live", {"iPhone5,2", fnd::NetworkStatus::WiFi}, "cctv1", "", "P2P", "", true, "-", "P2P_biaoqing",
         "直播_普通~卫视频道", std::nullopt, "cctv1", "", "直播_普通~卫视频道",
         "Qiro_IOS~5.1.1~wifi~iPhone5,2~-~-~P2P_biaoqing~-~-~-~", "", "cctv1", "lvpl"},
        {"replay", {"iPad3,4", fnd::NetworkStatus::Cellular}, "cctv1", "今日说法", "ChinaCache",
         "http://127.0.0.1:8180/hls/back/cctv1.m3u8?start=1", false, "liveback", "CDN_liveback", "直播_回看~CCTV-1 综合",
         "今日说法", "cctv1", "今日说法", "直播_回看~CCTV-1 综合",
         "Qiro(HD)_IOS~5.1.1~3G~iPad3,4~liveback~-~CDN_liveback~-~-~-~", "http://127.0.0.1:8180", "今日说法", "vopl"},
        {"a title with '&'", {"iPhone5,2", fnd::NetworkStatus::NotReachable}, "cctv1", "News & Weather", "P2P",
         std::nullopt, true, "-", "CDN_gaoqing", "直播_普通~卫视频道", "News & Weather", "cctv1", "News %26 Weather",
         "直播_普通~卫视频道", "Qiro_IOS~5.1.1~(null)~iPhone5,2~-~-~CDN_gaoqing~-~-~-~", "(null)", "News %26 Weather",
         "lvpl"},
        {"a title that names an end", {"iPhone5,2", fnd::NetworkStatus::WiFi}, "cctv1",
         "中国新闻&state=cctv-qiro+end", "P2P", "", true, "-", "P2P_biaoqing", "直播_普通~卫视频道", std::nullopt, "cctv1",
         "中国新闻%26state=cctv-qiro+end", "直播_普通~卫视频道", "Qiro_IOS~5.1.1~wifi~iPhone5,2~-~-~P2P_biaoqing~-~-~-~",
         "", "cctv1", "lvpl"},
        {"nothing given", {"iPhone5,2", fnd::NetworkStatus::WiFi}, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "(null)", "(null)", "(null)",
         "Qiro_IOS~5.1.1~wifi~iPhone5,2~(null)~-~(null)~-~-~-~", "(null)", "(null)", "lvpl"},
    };
    for (const Case& c : cases) {
        useDevice(c.device);
        // A new engine for each case, so a field that a text failed to fill cannot pass with the
        // value of the previous play.
        m_rpt = std::make_unique<CRptInfo>(m_ctl.Hooks());
        std::string text =
            LiveStatistics().getGSInfor(c.ch, c.tag, c.cdn, c.url, c.live, c.playType, c.ed7, c.wch, c.n);
        // Cleared so that the comparison below proves one text was sent and that it was accepted.
        m_answers.clear();
        ASSERT_TRUE(Beacon::beginload("cctv-qiro", text)) << c.what;
        EXPECT_EQ(m_answers, std::vector<int>{1}) << c.what << ": the engine refused " << text;
        EXPECT_TRUE(m_rpt->IsPlaying()) << c.what;
        // Packed once, so all fields are compared within the same report.
        std::string report = Pack(*m_rpt);
        EXPECT_EQ(KeysOf(report), ReportKeys()) << c.what;
        EXPECT_EQ(ValueOf(report, "vd"), "cctv-qiro") << c.what;
        EXPECT_EQ(ValueOf(report, "ch"), enc(c.ch_, 32)) << c.what;
        EXPECT_EQ(ValueOf(report, "tg"), enc(c.tg_, 96)) << c.what;
        EXPECT_EQ(ValueOf(report, "wch"), encList(c.wch_, false)) << c.what;
        EXPECT_EQ(ValueOf(report, "ed"), encList(c.ed_, true)) << c.what;
        EXPECT_EQ(ValueOf(report, "u"), enc(c.u_, 1024)) << c.what;
        EXPECT_EQ(ValueOf(report, "n"), enc(c.n_, 97)) << c.what;
        EXPECT_EQ(ValueOf(report, "gscm"), c.gscm_) << c.what;
        EXPECT_EQ(ValueOf(report, "on"), kStatisticsPlayerName) << c.what;
        EXPECT_EQ(ValueOf(report, "vp"), kVp) << c.what;
        EXPECT_EQ(ValueOf(report, "sp"), kSp) << c.what;
        EXPECT_EQ(ValueOf(report, "pf"), "IOS") << c.what;
        EXPECT_EQ(ValueOf(report, "os"), "IOS") << c.what;
    }
}

TEST_F(BeaconEngineTest, TheEngineTakesEveryCommandOfAPlay)
{
    useDevice({"iPhone5,2", fnd::NetworkStatus::WiFi});
    // Taken before the first command; later counts and indexes are relative to it, so reports that
    // arrived earlier do not disturb them.
    size_t reports = m_col->Count();
    ASSERT_TRUE(Beacon::end("cctv-qiro")) << "no play yet: taken and ignored";
    ASSERT_TRUE(Beacon::beginload("cctv-qiro", returnToLiveText()));
    ASSERT_TRUE(m_col->WaitCount(reports + 1)) << "the report of the play's start";
    ASSERT_TRUE(Beacon::endload("cctv-qiro"));
    // The end of loading is reported by the beacon's sender once the
    // command returned, with the play as it was then. (The start's report
    // goes out from the engine's timer as soon as the state pair is read,
    // and may miss the pairs that follow it.)
    ASSERT_TRUE(m_col->WaitCount(reports + 2)) << "the report of the end of loading";
    // Indexes start at 0, so this is the second report since the baseline, the one for the end of
    // loading.
    std::string loaded = m_col->Requests()[reports + 1];
    ASSERT_TRUE(Beacon::bufend("cctv-qiro"));
    ASSERT_TRUE(Beacon::bufwait("cctv-qiro"));
    ASSERT_TRUE(Beacon::bufend("cctv-qiro"));
    ASSERT_TRUE(Beacon::pause("cctv-qiro"));
    ASSERT_TRUE(Beacon::play("cctv-qiro"));
    EXPECT_TRUE(m_rpt->IsPlaying());
    // This sends the code "(null)", which is not the running play. The engine accepts the text and
    // leaves the play as it is.
    ASSERT_TRUE(Beacon::play("")) << "another play's commands";
    EXPECT_TRUE(m_rpt->IsPlaying());
    ASSERT_TRUE(Beacon::end("cctv-qiro"));
    EXPECT_FALSE(m_rpt->IsPlaying()) << "the play ended";
    // Compares with as many ones as there are answers, so it would also hold for an empty list;
    // the count of ten commands is checked separately.
    EXPECT_EQ(m_answers, std::vector<int>(m_answers.size(), 1)) << "every text was accepted";
    EXPECT_EQ(m_answers.size(), 10u);
    EXPECT_EQ(ValueOf(loaded, "vd"), "cctv-qiro");
    EXPECT_EQ(ValueOf(loaded, "ch"), "cctv1");
    EXPECT_EQ(ValueOf(loaded, "cdn"), "P2P");
    EXPECT_EQ(ValueOf(loaded, "ed"), encList("Qiro_IOS~5.1.1~wifi~iPhone5,2~-~-~P2P_biaoqing~-~-~-~", true));
}

TEST_F(BeaconEngineTest, ATitleThatNamesAnEndDoesNotEndThePlay)
{
    useDevice({"iPhone5,2", fnd::NetworkStatus::WiFi});
    auto guide = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg.json"));
    ASSERT_EQ(guide.size(), 8u);
    // A reference into the guide, which has to stay alive to the end of the test. The exact title
    // is asserted so that a change in the data file cannot quietly turn this into a test of a
    // harmless title.
    const std::string& title = guide[5]->t;
    ASSERT_EQ(title, "中国新闻&state=cctv-qiro+end");
    // The title is given both as tag and as name. "n" stands before "cdn" in the text, so a cut at
    // the title would lose "cdn", which is checked last.
    std::string text = LiveStatistics().getGSInfor("cctv1", title, "ChinaCache", "http://127.0.0.1:8180/back.m3u8",
                                                   false, "liveback", "CDN_liveback", "直播_回看~CCTV-1", title);
    ASSERT_TRUE(Beacon::beginload("cctv-qiro", text));
    EXPECT_TRUE(m_rpt->IsPlaying());
    EXPECT_EQ(field("tg"), enc("中国新闻%26state=cctv-qiro+end", 96));
    EXPECT_EQ(field("cdn"), "ChinaCache") << "the pairs after the title arrive";
}
