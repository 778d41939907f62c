// The toolbox without views: colours, validators (ICU), URL texts, versions,
// device facts, the network status and the first-run flag.
#include "AppUtily.h"
#include "SpineTest.h"
#include "foundation/Device.h"
#include "foundation/Reachability.h"
#include "foundation/UserDefaults.h"

TEST(AppUtilyText, HexTextBecomesAnOpaqueColour)
{
    // A "#" anywhere drops the first character, and fewer than six left give black. "x#FF8000"
    // becomes "#FF8000", whose pairs are "#F", "F8" and "00": the unreadable pair counts as 0, so
    // the result is 0, 248, 0. "#FF80F" has six characters but five after the drop.
    struct Case {
        const char* text;
        int r, g, b;
    } cases[] = {
        {"#FF8000", 255, 128, 0}, {"FF8000", 255, 128, 0}, {"#000000", 0, 0, 0}, {"000000", 0, 0, 0},
        {"#009ce5", 0, 156, 229}, {"#GG8000", 0, 128, 0},  {"x#FF8000", 0, 248, 0}, // the first character goes, not the "#"
        {"#F", 0, 0, 0},          {"", 0, 0, 0},           {"#", 0, 0, 0}, // short texts are black
        {"#FF80F", 0, 0, 0},      {"FF80F", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The components are fractions of 255, so 128 is expected as 128 / 255.0 and not as one
        // half.
        HexColor col = AppUtily::hex2RGB(c.text);
        EXPECT_DOUBLE_EQ(col.red, c.r / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(col.green, c.g / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(col.blue, c.b / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(col.alpha, 1.0) << c.text;
    }
    EXPECT_DOUBLE_EQ(AppUtily::hex2RGB("#FF8000").green, 128.0 / 255.0);
}

// The whole text has to match. The rows with a final line break matter because in ICU a "$" also
// matches just before a closing line terminator, so a pattern found by searching would let
// "abc123\n" through.
TEST(AppUtilyText, ValidatorsAcceptAndRefuseWholeTexts)
{
    using Check = bool (*)(const std::string&);
    struct Case {
        const char* what;
        // A plain function pointer lets one table drive all the validators, which share the same
        // signature.
        Check check;
        // Length and character set are tried apart. Passwords take 6 to 16 letters or digits, so 5
        // and 17 fail by length, while six Chinese characters fail by set. The last label of an
        // address takes 2 to 6 letters. "15," in a mobile number shows that a comma is not
        // accepted as the third character.
        std::string text;
        // The nickname row expects true for an empty text, so callers that need a name must check
        // for one themselves.
        bool ok;
    } cases[] = {
        {"mobile 138", AppUtily::verifyMobile, "13812345678", true},
        {"mobile 187", AppUtily::verifyMobile, "18712345678", true},
        {"mobile 150", AppUtily::verifyMobile, "15012345678", true},
        {"mobile 154", AppUtily::verifyMobile, "15412345678", false},
        {"mobile 15,", AppUtily::verifyMobile, "15,12345678", false},
        {"mobile 10 digits", AppUtily::verifyMobile, "1381234567", false},
        {"mobile 12 digits", AppUtily::verifyMobile, "138123456789", false},
        {"mobile 128", AppUtily::verifyMobile, "12812345678", false},
        {"mobile with a letter", AppUtily::verifyMobile, "1381234567a", false},
        // Digits of other scripts are not phone digits (ICU's \d takes them).
        {"mobile Arabic-Indic digits", AppUtily::verifyMobile, "138\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", false},
        {"mobile full-width digits", AppUtily::verifyMobile, "15\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18", false},
        {"mobile empty", AppUtily::verifyMobile, "", false},
        {"china mobile 134", AppUtily::verifyChinaMobile, "13412345678", true},
        {"china mobile 147", AppUtily::verifyChinaMobile, "14712345678", true},
        {"china mobile 188", AppUtily::verifyChinaMobile, "18812345678", true},
        {"china mobile 133", AppUtily::verifyChinaMobile, "13312345678", false},
        {"china mobile letter", AppUtily::verifyChinaMobile, "1341234567a", false},
        {"china mobile 10", AppUtily::verifyChinaMobile, "1341234567", false},
        {"china mobile full-width", AppUtily::verifyChinaMobile, "134\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18", false},
        {"password 6", AppUtily::verifyPassword, "abc123", true},
        {"password 16", AppUtily::verifyPassword, "abcdefgh12345678", true},
        {"password 5", AppUtily::verifyPassword, "abc12", false},
        {"password 17", AppUtily::verifyPassword, "abcdefgh123456789", false},
        {"password underscore", AppUtily::verifyPassword, "abc_123", false},
        {"password Chinese", AppUtily::verifyPassword, "密码密码密码", false},
        {"password with a final line break", AppUtily::verifyPassword, "abc123\n", false},
        {"password with a final CR LF", AppUtily::verifyPassword, "abc123\r\n", false},
        {"email", AppUtily::verifyEmail, "viewer.one+tv@mail-1.example.com", true},
        {"email 2-letter label", AppUtily::verifyEmail, "a@b.cn", true},
        {"email 6-letter label", AppUtily::verifyEmail, "a@b.museum", true},
        {"email 7-letter label", AppUtily::verifyEmail, "a@b.abcdefg", false},
        {"email without @", AppUtily::verifyEmail, "viewer.example.com", false},
        {"email starting with a dot", AppUtily::verifyEmail, ".viewer@example.com", false},
        {"email with a final line break", AppUtily::verifyEmail, "a@b.cn\n", false},
        {"email with a space", AppUtily::verifyEmail, "a b@c.cn", false},
        {"nick name", AppUtily::verifyNickName, "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.check(c.text), c.ok) << c.what << ": " << c.text;
}

TEST(AppUtilyText, DomainIsTheLeadingSchemeAndTheHost)
{
    struct Case {
        const char* address;
        const char* domain;
    } cases[] = {
        {"https://cdn.example.com/live/a.m3u8", "https://cdn.example.com"},
        {"http://cdn.example.com", "http://cdn.example.com"},
        {"http://cdn.example.com:8080/x/y", "http://cdn.example.com:8080"},
        {"cdn.example.com/live/a.m3u8", "cdn.example.com"},
        {"https://a/?u=http://b", "https://a"},
        {"http://a?x=1", "http://a"},
        {"http://a#frag/x", "http://a"},
        {"HTTP://a/x", "HTTP:"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUtily::parserUrlDomain(c.address), c.domain) << c.address;
}

TEST(AppUtilyText, UrlEncodingEscapesTheReservedFifteenInOrder)
{
    // All fifteen reserved characters go in at once, so a missing escape or two swapped ones
    // changes the expected text.
    EXPECT_EQ(AppUtily::URLencode(";/?:@&=+$,!'()*", AppUtily::kUTF8StringEncoding),
              "%3B%2F%3F%3A%40%26%3D%2B%24%2C%21%27%28%29%2A");
    // URLEncode1 leaves the reserved characters of a URL as they are; URLencode escapes them too.
    // A "%" is escaped once by both, giving "50%25" and not "50%2525".
    struct Case {
        const char* text;
        // Only URLencode receives this. The same character gives three UTF-8 bytes or two GB18030
        // bytes there, while URLEncode1 stays with UTF-8. An encoding that is not known, such as
        // 9999, makes URLencode return an empty text.
        unsigned encoding;
        const char* once;  // URLEncode1 (UTF-8)
        const char* fully; // URLencode
    } cases[] = {
        {"a b", AppUtily::kUTF8StringEncoding, "a%20b", "a%20b"},
        {"中", AppUtily::kUTF8StringEncoding, "%E4%B8%AD", "%E4%B8%AD"},
        {"中", AppUtily::kGB18030StringEncoding, "%E4%B8%AD", "%D6%D0"},
        {"50%", AppUtily::kUTF8StringEncoding, "50%25", "50%25"},
        {"http://h/p?a=1&b=2", AppUtily::kUTF8StringEncoding, "http://h/p?a=1&b=2", "http%3A%2F%2Fh%2Fp%3Fa%3D1%26b%3D2"},
        {"abc", 9999, "abc", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppUtily::URLEncode1(c.text), c.once) << c.text;
        EXPECT_EQ(AppUtily::URLencode(c.text, c.encoding), c.fully) << c.text << " in " << c.encoding;
    }
}

TEST(AppUtilyDevice, VersionsCompareByNumberPerComponent)
{
    // Components compare as numbers, so 8.10 is later than 8.9 although "1" sorts before "9".
    // Missing components count as 0, which makes "7" equal to "7.0.0" and an empty text equal to
    // "0".
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"10.0", "7.0", 1}, {"7.0", "7.0", 0}, {"7", "7.0.0", 0}, {"6.1.3", "7.0", -1},
        {"7.0.1", "7.0", 1}, {"8.10", "8.9", 1}, {"", "0", 0},
    };
    for (const Case& c : cases) {
        int r = AppUtily::compareVersion(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so the test relies on its sign and not on its size: -3
        // gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    fnd::Device::current().setSystemVersion("10.3");
    EXPECT_TRUE(AppUtily::isSystemVersionAtLeast("7.0")) << "\"10.3\" is a later system than \"7.0\"";
    fnd::Device::current().setSystemVersion("6.1");
    EXPECT_FALSE(AppUtily::isSystemVersionAtLeast("7.0"));
    // The device object is shared by the whole process and this test has no fixture, so it puts
    // the version back itself.
    fnd::Device::current().reset();
}

TEST_F(LocalSpineTest, BundleVersionsDeviceFactsAndTheUserAgent)
{
    EXPECT_EQ(AppUtily::getQiroVersion(), "5.1.1");
    EXPECT_EQ(AppUtily::getQiroVersionCode().asText(), "511");
    fnd::Device& d = fnd::Device::current();
    // The model, system name, version and locale go into the user agent, and it is built at the
    // first call, so they have to be set before it. The change to 8.0 further down no longer
    // reaches the text.
    d.setModel("iPhone");
    d.setSystemName("iPhone OS");
    d.setSystemVersion("7.1");
    d.setLocaleIdentifier("zh_CN");
    d.setMachine("iPhone6,2");
    EXPECT_EQ(AppUtily::getUserAgent(), "_ipad_511_v (iPhone; iPhone OS 7.1; zh_CN)");
    d.setSystemVersion("8.0");
    EXPECT_EQ(AppUtily::getUserAgent(), "_ipad_511_v (iPhone; iPhone OS 7.1; zh_CN)") << "built once";
    EXPECT_EQ(AppUtily::getMachineInfo(), "iPhone6,2");
    EXPECT_FALSE(AppUtily::isSimulator());
    // Unlike the user agent, this answer follows the device: changing the machine name to "i386"
    // turns it at once.
    d.setMachine("i386");
    EXPECT_TRUE(AppUtily::isSimulator());
    // The tall flag changes the height from 480 to 568 points; the width is 320.
    d.setTallScreen(false);
    EXPECT_EQ(AppUtily::screenW(), 320);
    EXPECT_EQ(AppUtily::screenH(), 480);
    d.setTallScreen(true);
    EXPECT_EQ(AppUtily::screenH(), 568);
    std::string report = AppUtily::memoryReport();
    // rfind with position 0 can match just at the start, so this is a prefix test. The amounts
    // vary from run to run, hence the checks on labels alone.
    EXPECT_EQ(report.rfind("**used: ", 0), 0u) << report;
    EXPECT_NE(report.find(" free: "), std::string::npos) << report;
    EXPECT_NE(report.find(" total: "), std::string::npos) << report;
}

TEST_F(LocalSpineTest, AbsentVersionsReadAsNull)
{
    // The test's own root stands in for a bundle that has no version entries.
    fnd::Paths::setBundle(m_root.path());
    EXPECT_TRUE(AppUtily::getQiroVersionCode().isNull());
    // The absent version comes back as the text "(null)", not as an empty one, so a caller cannot
    // detect it with empty(). The version code keeps a real null.
    EXPECT_EQ(AppUtily::getQiroVersion(), "(null)");
}

TEST_F(LocalSpineTest, NetworkStatusIsTheMonitorsAndNeverWaits)
{
    // The home host is a name nothing here resolves: a lookup would stall.
    ASSERT_EQ(fnd::Settings::set(fnd::kSettingHomeHost, "home.invalid"), 0);
    struct Case {
        fnd::NetworkStatus status;
        // The numbers callers get: 0 without a network, 1 for WiFi, 2 for cellular.
        int answer;
    } cases[] = {{fnd::NetworkStatus::WiFi, 1}, {fnd::NetworkStatus::Cellular, 2}, {fnd::NetworkStatus::NotReachable, 0}};
    for (const Case& c : cases) {
        fnd::Reachability::setNetworkStatus(c.status);
        EXPECT_EQ(AppUtily::getNetworkStatus(), c.answer);
    }
    // The status is global and the last case left it at NotReachable, so it is put back for the
    // tests that follow.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
}

TEST_F(LocalSpineTest, FirstRunAnswersYesOnceAcrossLaunches)
{
    // The question changes its own answer: the first call stores the flag, so a second call in the
    // same launch already says no. Call it once per launch and keep the result if more than one
    // place needs it.
    EXPECT_TRUE(AppUtily::isFirstRun());
    EXPECT_FALSE(AppUtily::isFirstRun());
    relaunch();
    // Read before isFirstRun is called again, so the "1" must come from the previous launch's file
    // and not from a write in this one.
    EXPECT_EQ(fnd::UserDefaults::standard().text("isFirstRun"), "1") << "written to the defaults file at once";
    EXPECT_FALSE(AppUtily::isFirstRun());
    // A second relaunch shows that the calls answering no have left the saved flag in place.
    relaunch();
    EXPECT_FALSE(AppUtily::isFirstRun());
}
