// Sharing: the payload made from each kind of play (a pure table), and the
// share sheet against the simulator: the three targets that send at once
// through the WeChat and QQ kits, the two Weibo posts parsed back (text,
// link and picture bytes), every result they can end in, signing in from
// the sheet, the counter, closing, and a preview that is never read from
// anything but the web.
#include "AccountTest.h"
#include "PlayerModel.h"
#include "ShareModel.h"
#include "ShareViewController.h"
#include "SinaWeiboTesk.h"
#include "TencentWeibo.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "services/QQApi.h"
#include "services/SignInDialog.h"
#include "services/WeChatApi.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

#include <fstream>
#include <map>
#include <sstream>

namespace share_test {

// The address that closes each expected text. SetUp also stores it as share_store_link, and the
// model helpers pass it to fromPlay, so the three must stay the same.
constexpr const char* kStore = "https://store.example/qiro";

// Expected text for live plays. A link of nullopt drops the whole "猛戳" clause, while an empty
// string keeps it: liveText("CCTV-1", "新闻联播", "") contains "猛戳，客户端下载地址". The row "live without its
// link" depends on that difference.
std::string liveText(const std::string& channel, const std::string& epg, const std::optional<std::string>& link)
{
    return "我正在使用QiroVantelo客户端观看" + channel + epg + "，邀请您一同观看！" +
           (link ? "猛戳" + *link + "，" : std::string()) + "客户端下载地址" + kStore;
}

// Expected text for on-demand plays. The title is joined in as it is, so the row titled "短片 %@
// 100%d" shows that fromPlay must not treat a title as a format string.
std::string dianboText(const std::string& title, const std::optional<std::string>& link)
{
    return "我正在使用QiroVantelo客户端观看" + title + "，邀请您一同观看！" +
           (link ? "猛戳" + *link + "，" : std::string()) + "客户端下载地址" + kStore;
}

// A form body's fields (decoded).
std::map<std::string, std::string> formFields(const std::string& body)
{
    // A name that occurs twice keeps its last value.
    std::map<std::string, std::string> out;
    size_t at = 0;
    // The "<=" lets an empty body, or the empty tail after a closing '&', go through one last
    // round: substr at the very end gives "", which has no '=' and is dropped, and the loop
    // breaks.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        std::string pair = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t eq = pair.find('=');
        // Only the first '=' splits the pair, and splitting comes before decoding, so an escaped
        // '&' or '=' inside a value stays part of it. A piece without '=' is skipped.
        if (eq != std::string::npos)
            out[fnd::percentDecode(pair.substr(0, eq), true)] = fnd::percentDecode(pair.substr(eq + 1), true);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// The text fields of a logged post, multipart or form; picture parts as
// "md5:<digest>".
std::map<std::string, std::string> postFields(const fnd::Json& entry)
{
    // A logged request without parts is taken to be a form post and its body is parsed instead.
    if (entry["parts"].items().empty())
        return formFields(entry["body"].asText());
    std::map<std::string, std::string> out;
    // Only the part named "pic" is turned into a digest. The prefix keeps it apart from a text
    // field that happens to hold the same characters.
    for (const fnd::Json& p : entry["parts"].items())
        out[p["name"].asText()] = p["name"].asText() == "pic" ? "md5:" + p["md5"].asText() : p["content"].asText();
    return out;
}

std::string fileBytes(const std::string& path)
{
    // Binary mode keeps the bytes exact for the digest. A file that can't be opened gives an empty
    // string and no error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace share_test

using namespace share_test;

// Each row hands fromPlay both the episode and the video, so the result shows that playType picks
// the source and not which pointer happens to be set.
TEST(ShareModelFromPlay, EachPlayTypeGivesItsTextLinkAndTitles)
{
    DianboSetModel episode;
    episode.title = "第3集";
    episode.shareUrl = "http://v.example/e3";
    episode.imgUrl = "http://img.example/e3.png";
    VideoModel video;
    video.shareUrl = "http://v.example/single";
    video.imgUrl = "http://img.example/single.png";
    struct Case {
        const char* name;
        int playType;
        int dianboOrLanmu;
        std::string channelShareUrl;
        std::string guideTitle;
        std::string shownTitle;
        // 0 leaves the link out of the text; the rows with 1 and 2 both keep it, so the value is
        // not a plain 0/1 flag.
        long shareEnable;
        std::string content;
        // Three outcomes are told apart: the address itself, "" when links are off, and nullopt
        // when links are on but the live channel has no address.
        std::optional<std::string> shareUrl;
        // 1 for live, replay and time-shift, 0 for an on-demand set and a single video. This is
        // the model's own coding, not the kPlayType value passed in.
        int wantType;
        std::string epg, dianboTitle, description, imgUrl;
        // The column flag survives only for an on-demand set. The live and time-shift rows pass 1
        // in the record and still expect 0.
        int wantLanmu;
    } cases[] = {
        {"live, links on", kPlayTypeZhibo, 1, "http://z.example/1", "新闻联播", "", 1,
         liveText("CCTV-1", "新闻联播", "http://z.example/1"), "http://z.example/1", 1, "新闻联播", "", "", "", 0},
        {"live, links off", kPlayTypeZhibo, 0, "http://z.example/1", "新闻联播", "", 0,
         liveText("CCTV-1", "新闻联播", std::nullopt), "", 1, "新闻联播", "", "", "", 0},
        {"replay is live", kPlayTypeBackWatch, 0, "http://z.example/1", "昨日新闻", "", 1,
         liveText("CCTV-1", "昨日新闻", "http://z.example/1"), "http://z.example/1", 1, "昨日新闻", "", "", "", 0},
        {"time-shift is live", kPlayTypeTimeShift, 1, "http://z.example/1", "午间节目", "x", 2,
         liveText("CCTV-1", "午间节目", "http://z.example/1"), "http://z.example/1", 1, "午间节目", "", "", "", 0},
        {"live without a guide entry", kPlayTypeZhibo, 0, "http://z.example/1", "", "", 1,
         liveText("CCTV-1", "", "http://z.example/1"), "http://z.example/1", 1, "", "", "", "", 0},
        {"live without its link", kPlayTypeZhibo, 0, "", "新闻联播", "", 1, liveText("CCTV-1", "新闻联播", ""),
         std::nullopt, 1, "新闻联播", "", "", "", 0},
        {"on-demand set", kPlayTypeDianbo, 0, "", "", "大剧场", 1, dianboText("大剧场", "http://v.example/e3"),
         "http://v.example/e3", 0, "", "大剧场", "第3集", "http://img.example/e3.png", 0},
        {"a column's set, links off", kPlayTypeDianbo, 1, "", "", "百家讲坛", 0, dianboText("百家讲坛", std::nullopt),
         "", 0, "", "百家讲坛", "第3集", "http://img.example/e3.png", 1},
        {"single video", kPlayTypeVideo, 0, "", "", "短片 %@ 100%d", 1,
         dianboText("短片 %@ 100%d", "http://v.example/single"), "http://v.example/single", 0, "", "短片 %@ 100%d",
         "", "http://img.example/single.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerModel record;
        record.playType = c.playType;
        // Only the live kinds carry a channel name, which lets the zhiboChannel check below expect
        // "" for the other two.
        record.zhiboTitle = c.playType == kPlayTypeDianbo || c.playType == kPlayTypeVideo ? "" : "CCTV-1";
        record.zhiboShareUrl = c.channelShareUrl;
        record.dianboOrLanmu = c.dianboOrLanmu;
        ShareModel m = ShareModel::fromPlay(record, &episode, &video, c.guideTitle, c.shownTitle, c.shareEnable, kStore);
        EXPECT_EQ(m.content, c.content);
        EXPECT_EQ(m.shareUrl, c.shareUrl);
        EXPECT_EQ(m.playType, c.wantType);
        EXPECT_EQ(m.zhiboChannel, c.wantType == 1 ? "CCTV-1" : "");
        EXPECT_EQ(m.zhiboCurrentEpg, c.epg);
        EXPECT_EQ(m.dianboTitle, c.dianboTitle);
        EXPECT_EQ(m.dianboTitle_description, c.description);
        EXPECT_EQ(m.imgUrl, c.imgUrl);
        EXPECT_EQ(m.dianboOrLanmu, c.wantLanmu);
        // Whatever was played, a new model starts with Sina as its category.
        EXPECT_EQ(m.shareCategory, kShareSina);
    }
}

// Fixture that runs the sheet inside the opened application, with the kits and the Weibo clients
// talking to the simulator. A test opens the sheet, taps its buttons, waits for a logged request
// or an entry in m_sended, and then reads the log, the indicator and the sheet's state.
class ShareTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // share_fallback_site is what a WeChat chat post is expected to link to when links are
        // off, since a model with no link still needs an address there.
        const std::pair<const char*, std::string> settings[] = {
            {"wechat_api_base", m_sim.Url("/wechat")},
            {"qq_api_base", m_sim.Url("/qq")},
            {"tweibo_open_platform", m_sim.Base()},
            {"share_fallback_site", "http://maker.example/"},
            {"share_store_link", kStore},
        };
        // Settings go in before the application opens and before the kit is registered, so both
        // start with the simulator's addresses. A setting that fails to store stops the set-up
        // here.
        for (const auto& [key, value] : settings)
            ASSERT_EQ(fnd::Settings::set(key, value), 0) << key;
        openApplication();
        svc::WeChatApi::registerApp(fnd::Settings::get("wechat_app_id"));
        svc::WeChatApi::clearRecords();
        svc::QQApi::clearRecords();
        m_host = std::make_shared<ui::ViewController>();
        m_window->setRootViewController(m_host);
        // Keeps each result as a string. The "text:" prefix separates an empty text, which is how
        // a successful post reports, from a notification with no text at all, which is how a
        // failed one does.
        fnd::NotificationCenter::defaultCenter().addObserver(this, kWeiboSended, [this](const fnd::Notification& n) {
            m_sended.push_back(n.userInfo.isText() ? "text:" + n.userInfo.textValue() : "none");
        });
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, kShareViewControllerDismissed, [this](const fnd::Notification&) { m_dismissed++; });
    }
    void TearDown() override
    {
        // The callbacks capture this fixture, so they have to go before it is destroyed.
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        // A test may end before opening a sheet, or with one still on screen; both are covered
        // before the host controller goes away.
        if (m_sheet && m_sheet->isViewLoaded())
            m_sheet->view()->removeFromSuperview();
        m_sheet.reset();
        m_window->setRootViewController(nullptr);
        m_host.reset();
        // These switches are set through static calls and don't belong to the fixture, so they are
        // turned back on for the tests that run next.
        svc::WeChatApi::setAppInstalled(true);
        svc::WeChatApi::setAppSupportApi(true);
        svc::QQApi::setQZoneSSOAvailable(true);
        svc::QQApi::setQQSSOAvailable(true);
        svc::QQApi::setQZoneInstalled(true);
        AccountTest::TearDown();
    }

    // A live model without episode or video, and therefore without a picture. Passing 0 turns its
    // links off.
    static ShareModel live(long shareEnable = 1)
    {
        PlayerModel r;
        r.playType = kPlayTypeZhibo;
        r.zhiboTitle = "CCTV-1";
        r.zhiboShareUrl = "http://z.example/cctv1";
        return ShareModel::fromPlay(r, nullptr, nullptr, "新闻联播", "", shareEnable, kStore);
    }
    // An on-demand model. With no img it uses the simulator's picture; any other address is passed
    // on unchanged, which the last test uses for addresses that are not on the web.
    ShareModel dianbo(long shareEnable = 1, const std::string& img = "") const
    {
        PlayerModel r;
        r.playType = kPlayTypeDianbo;
        DianboSetModel e;
        e.title = "第3集";
        e.shareUrl = "http://v.example/e3";
        e.imgUrl = img.empty() ? m_sim.Url("/img/share.png") : img;
        return ShareModel::fromPlay(r, &e, nullptr, "", "大剧场", shareEnable, kStore);
    }

    // As the player's share button opens it: the sheet slides up from
    // below and its background fades in.
    std::shared_ptr<ShareViewController> open(const ShareModel& model, bool waitForPicture = true)
    {
        // Every call makes a fresh sheet and drops the fixture's hold on the previous one. It does
        // not take the previous view down, so callers that open in a loop remove it or let the
        // sheet close itself first.
        m_sheet = ShareViewController::make();
        ui::ViewPtr v = m_sheet->view();
        m_host->view()->addSubview(v);
        ui::Rect f = v->frame();
        // Starts the sheet below its final place; the animation brings y from 1024 to 0.
        v->setFrame(ui::Rect(0, 1024, f.width(), f.height()));
        m_sheet->setModel(model);
        m_sheet->categoryBGView->setAlpha(0);
        // The completion block holds its own reference, so the sheet lives until the fade has
        // started even if m_sheet is replaced meanwhile.
        auto sheet = m_sheet;
        ui::animate(
            0.5, [v, f] { v->setFrame(ui::Rect(0, 0, f.width(), f.height())); },
            [sheet](bool) { ui::animate(0.1, [sheet] { sheet->categoryBGView->setAlpha(0.6); }); });
        // Long enough for the 0.5 slide followed by the 0.1 fade, so taps land on a sheet at rest.
        run(0.7);
        // Looks at the sheet's own model and not at the argument, so there is nothing to wait for
        // when the model has no picture or the sheet has cleared its address.
        if (waitForPicture && !m_sheet->shareModel.imgUrl.empty()) {
            EXPECT_TRUE(runUntil([&] { return (bool)m_sheet->previewImage(); })) << "the preview arrived";
        }
        return m_sheet;
    }
    // Up means still attached to a parent view. The frame is not considered, so a sheet halfway
    // through sliding out still counts.
    bool sheetUp() const { return m_sheet && m_sheet->view()->superview(); }
    // Gives "" both when no indicator is showing and when it has no label, so callers can compare
    // without checking first.
    static std::string indicatorText()
    {
        return LoadingView::isShowing() && LoadingView::textLabel() ? LoadingView::textLabel()->text() : "";
    }
    // Signs a client in through its page ("approve").
    void signIn(const std::function<void()>& start, const std::function<bool()>& bound)
    {
        // Starts the sign-in, waits for a page that has finished loading and has links, follows
        // "approve", then polls bound. A failed ASSERT in this helper leaves only the helper, not
        // the calling test.
        start();
        ui::WebView* web = nullptr;
        ASSERT_TRUE(runUntil([&] {
            // The two clients show their pages in different dialogs, so whichever is open is used.
            // The pointer is looked up again on each poll because the dialog may not be there yet.
            web = dialog() ? dialog()->webView.get()
                           : svc::SignInDialog::current() ? &svc::SignInDialog::current()->webView() : nullptr;
            return web && !web->isLoading() && !web->page().links().empty();
        }));
        for (const ui::HtmlLink& l : web->page().links())
            if (l.text == "approve")
                web->followLink(l.url);
        ASSERT_TRUE(runUntil(bound));
        settle();
    }
    void signInBoth()
    {
        signIn([] { SinaWeiboTesk::initWithTeskWithDelegate()->logIn(); },
               [] { return SinaWeiboTesk::initWithTeskWithDelegate()->isAuthValid(); });
        signIn([] { TencentWeibo::initWithTeskWithDelegate()->logIn(); },
               [] { return TencentWeibo::initWithTeskWithDelegate()->isAuthValid(); });
        // Clears the message left by signing in, so that a later indicator check reads the result
        // of the post.
        LoadingView::dismiss();
    }
    // Opens the editor of a Weibo (its target's button) and taps OK.
    void post(ui::Button& target)
    {
        tapOn(target);
        run(0.1);
        tapOn(*m_sheet->okBtn);
        ASSERT_TRUE(runUntil([&] { return !m_sended.empty(); }));
        settle();
    }

    // A plain controller standing where the player would be; its view is the sheet's parent.
    std::shared_ptr<ui::ViewController> m_host;
    // The sheet opened last. It is kept after closing, so that its frame and hidden flags can
    // still be checked.
    std::shared_ptr<ShareViewController> m_sheet;
    // One entry per kWeiboSended, "text:..." or "none". Tests that post in a loop must clear it
    // first, or the next wait for a non-empty list ends at once.
    std::vector<std::string> m_sended;
    // Counts kShareViewControllerDismissed. It is never reset within a test, so later checks there
    // build on earlier ones.
    int m_dismissed = 0;
};

TEST_F(ShareTest, WeChatMomentsAndQZoneSendAtOnceWithTheirTitlesLinksAndPictures)
{
    // The two fallback pictures are digested differently: icon.png as the file's raw bytes,
    // Icon-72.png as loaded and encoded again. Swapping the methods could change the digests even
    // for the same picture.
    const std::string iconMd5 = fnd::md5Hex(fileBytes(fnd::Paths::bundle() + "/icon.png"));
    const std::string icon72Md5 = fnd::md5Hex(ui::Image::named("Icon-72.png").pngData());
    ASSERT_FALSE(icon72Md5.empty());
    struct Case {
        const char* name;
        ShareModel model;
        // Holds the picture back so that the taps come first. The row then expects no chat
        // thumbnail, the bundled icons for Moments and QZone, and no image address, although the
        // model has one.
        bool lateImage;
        // chat: title, description, thumbnail md5 ("" none, "preview"), link
        std::string wxTitle, wxDesc, wxThumb, wxUrl;
        // Moments differs from chat here: without a preview it sends Icon-72.png, where chat sends
        // no thumbnail.
        std::string pyThumb;
        // QZone: title, url, image addresses, preview md5 ("preview": the JPEG)
        std::string qzTitle, qzUrl;
        size_t qzImages;
        std::string qzPreview;
        qtest::RecordedEvent event;
    } cases[] = {
        {"live, links off", live(0), false, "CCTV-1 新闻联播", "", "", "http://maker.example/", icon72Md5, "CCTV-1", "",
         0, iconMd5, {"qq空间", "直播_CCTV-1", "分享"}},
        {"live, links on", live(1), false, "CCTV-1 新闻联播", "", "", "http://z.example/cctv1", icon72Md5, "CCTV-1",
         "http://z.example/cctv1", 0, iconMd5, {"qq空间", "直播_CCTV-1", "分享"}},
        {"on demand with its picture", dianbo(1), false, "第3集", "第3集", "preview", "http://v.example/e3",
         "preview", "大剧场", "http://v.example/e3", 1, "preview", {"第3集", "点播_大剧场", "分享_qq空间"}},
        {"on demand, the picture late", dianbo(1), true, "第3集", "第3集", "", "http://v.example/e3", icon72Md5,
         "大剧场", "http://v.example/e3", 0, iconMd5, {"第3集", "点播_大剧场", "分享_qq空间"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        svc::WeChatApi::clearRecords();
        svc::QQApi::clearRecords();
        clearLog();
        if (c.lateImage) {
            ASSERT_TRUE(m_sim.Fault("/img/share.png", "delay", 500, 8000));
        }
        // The late row must not wait for the preview, or the picture would be there by the time of
        // the taps.
        open(c.model, !c.lateImage);
        // Both encodings are taken before the taps: WeChat's thumbnail is compared as PNG, QZone's
        // preview as JPEG at full quality.
        std::string previewPng = m_sheet->previewImage() ? m_sheet->previewImage().pngData() : "";
        std::string previewJpeg = m_sheet->previewImage() ? m_sheet->previewImage().jpegData(1.0) : "";
        // Only the word "preview" is replaced by a digest of the bytes. Everything else, including
        // "" for no thumbnail, is compared as written.
        auto md5 = [&](const std::string& want, const std::string& bytes) {
            return want == "preview" ? fnd::md5Hex(bytes) : want;
        };
        if (!c.lateImage)
            picture("share_category.png");
        // Three taps in a row on the same sheet, with no editor in between. QZone comes last
        // because the event check below reads the last recorded event, and the rows expect
        // QZone's.
        tapOn(*m_sheet->weixinBtn);
        tapOn(*m_sheet->pengyouBtn);
        tapOn(*m_sheet->qzoneBtn);
        ASSERT_TRUE(runUntil([&] {
            return logged("/wechat/sendmsg").size() == 2 && logged("/qq/share/qzone").size() == 1;
        }));
        // The two posts may reach the service in either order.
        fnd::Json chat, moments;
        for (const fnd::Json& e : logged("/wechat/sendmsg")) {
            // A body that can't be parsed becomes an empty value, so the checks below report the
            // wrong fields instead of stopping on a missing optional.
            fnd::Json body = fnd::Json::parse(e["body"].asText()).value_or(fnd::Json());
            (body["scene"].asInt() == 1 ? moments : chat) = body;
        }
        EXPECT_EQ(chat["scene"].asInt(), 0);
        EXPECT_EQ(chat["title"].asText(), c.wxTitle);
        EXPECT_EQ(chat["description"].asText(), c.wxDesc);
        EXPECT_EQ(chat["thumb_md5"].asText(), md5(c.wxThumb, previewPng));
        EXPECT_EQ(chat["video_url"].asText(), c.wxUrl);
        EXPECT_EQ(moments["scene"].asInt(), 1);
        EXPECT_EQ(moments["title"].asText(), c.wxTitle);
        // Moments never gets a description, not even in the on-demand rows where chat gets "第3集".
        EXPECT_EQ(moments["description"].asText(), "");
        EXPECT_EQ(moments["thumb_md5"].asText(), md5(c.pyThumb, previewPng));
        auto qz = fnd::Json::parse(logged("/qq/share/qzone")[0]["body"].asText()).value_or(fnd::Json());
        EXPECT_EQ(qz["appid"].asText(), "100000001");
        EXPECT_EQ(qz["title"].asText(), c.qzTitle);
        EXPECT_EQ(qz["url"].asText(), c.qzUrl);
        EXPECT_EQ(qz["flash_url"].asText(), c.qzUrl);
        EXPECT_EQ(qz["description"].asText(), c.model.content) << "the editor's text";
        EXPECT_EQ(qz["image_urls"].items().size(), c.qzImages);
        EXPECT_EQ(qz["preview_md5"].asText(), md5(c.qzPreview, previewJpeg));
        EXPECT_EQ(qtest::recordedEvents(svc::AppAnalytics::shared()).back(), c.event);
        EXPECT_TRUE(sheetUp()) << "the category bar stays";
        EXPECT_FALSE(m_sheet->categoryView->isHidden());
        if (c.lateImage) {
            // Guards the row itself: had the picture arrived, the fallbacks above would not have
            // been tested.
            EXPECT_FALSE(m_sheet->previewImage()) << "the picture came before the taps";
            ASSERT_TRUE(m_sim.Fault("/img/share.png", "none"));
        }
        // These targets leave the sheet up, so it is taken down by hand before the next row.
        m_sheet->view()->removeFromSuperview();
    }
}

TEST_F(ShareTest, TargetsWithoutTheirAppAreDisabled)
{
    struct Case {
        // Chat and Moments need both WeChat flags. QZone needs just one of its three: the last
        // three rows each turn on a different one and all expect it enabled, and only the row with
        // none expects it disabled.
        bool wxInstalled, wxApi, qzoneSso, qqSso, qzoneInstalled;
        bool weixin, qzone;
    } cases[] = {
        {true, true, true, true, true, true, true},     {false, true, false, false, false, false, false},
        {true, false, false, false, true, false, true}, {true, true, false, true, false, true, true},
        {true, true, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        // The flags are set before open(), since each row checks the buttons of a newly made
        // sheet.
        svc::WeChatApi::setAppInstalled(c.wxInstalled);
        svc::WeChatApi::setAppSupportApi(c.wxApi);
        svc::QQApi::setQZoneSSOAvailable(c.qzoneSso);
        svc::QQApi::setQQSSOAvailable(c.qqSso);
        svc::QQApi::setQZoneInstalled(c.qzoneInstalled);
        open(live());
        EXPECT_EQ(m_sheet->weixinBtn->isEnabled(), c.weixin);
        EXPECT_EQ(m_sheet->pengyouBtn->isEnabled(), c.weixin);
        EXPECT_EQ(m_sheet->qzoneBtn->isEnabled(), c.qzone);
        m_sheet->view()->removeFromSuperview();
    }
}

TEST_F(ShareTest, TheCounterCountsUtf16UnitsAndTheLimitRefusesThePost)
{
    // Both clients are signed in, so a missing sign-in can't be what holds back the posts below.
    signInBoth();
    open(live());
    tapOn(*m_sheet->sinaBtn);
    run(0.1);
    EXPECT_FALSE(m_sheet->containerView->isHidden());
    EXPECT_TRUE(m_sheet->categoryView->isHidden());
    EXPECT_EQ(m_sheet->contentTextView->text(), live().content);
    // The counter shows what is left of 140 and may go below zero; 141 units show "-1".
    EXPECT_EQ(m_sheet->cntPromptLabel->text(),
              std::to_string(140 - (int)ui::utf16::length(live().content)));
    picture("share_editor.png");
    const std::string emoji = "\xF0\x9F\x98\x80"; // counts 2
    // The four bytes are one character but two UTF-16 units. 138 letters plus the emoji make 140
    // and show "0"; 139 plus the emoji make 141, show "-1" in red and are refused. Counting
    // characters would let the second one through.
    struct Case {
        std::string text;
        const char* counter;
        bool red;
    } cases[] = {
        {std::string(140, 'a'), "0", false},
        {std::string(141, 'a'), "-1", true},
        {std::string(138, 'a') + emoji, "0", false},
        {std::string(139, 'a') + emoji, "-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        m_sheet->contentTextView->becomeFirstResponder();
        // Clears the model's text, or the text of the previous row, so that the count comes from
        // this row alone.
        m_sheet->contentTextView->setText("");
        EXPECT_TRUE(m_sheet->contentTextView->type(c.text)) << "typing is never blocked";
        EXPECT_EQ(m_sheet->cntPromptLabel->text(), c.counter);
        EXPECT_EQ(m_sheet->cntPromptLabel->textColor() == ui::Color::red(), c.red);
        // OK is tapped only over the limit. Exactly 140 is allowed, and sending it would close the
        // sheet that the next rows still use.
        if (c.red) {
            clearLog();
            tapOn(*m_sheet->okBtn);
            EXPECT_EQ(indicatorText(), "分享内容不能超过140个字，请重新编辑");
            EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error);
            picture("share_editor_too_long.png");
            // Gives a post sent by mistake the time to reach the simulator before the log is
            // checked for being empty.
            settle();
            EXPECT_TRUE(logged("/sina/2/statuses/update.json").empty());
            EXPECT_TRUE(m_sended.empty());
        }
    }
}

TEST_F(ShareTest, EachWeiboPostIsParsedBackAndSucceeds)
{
    signInBoth();
    struct Case {
        const char* name;
        bool sina;
        ShareModel model;
        const char* path;
        // The "" given for status and content is replaced by the edited text below, while the ""
        // for pic_url is compared as it is. A picture field left out of a row must be absent from
        // the post.
        std::map<std::string, std::string> fields; // "preview": the picture's PNG md5
        qtest::RecordedEvent event;
    } cases[] = {
        {"Sina with a link: text only", true, dianbo(1), "/sina/2/statuses/update.json", {{"status", ""}},
         {"第3集", "点播_大剧场", "分享_新浪微博"}},
        {"Sina without a link: the picture", true, dianbo(0), "/sina/2/statuses/upload.json",
         {{"status", ""}, {"pic", "preview"}}, {"第3集", "点播_大剧场", "分享_新浪微博"}},
        {"Sina live without a picture", true, live(0), "/sina/2/statuses/update.json", {{"status", ""}},
         {"新浪微博", "直播_CCTV-1", "分享"}},
        {"Tencent with a link and picture", false, dianbo(1), "/api/t/add_multi",
         {{"content", ""}, {"video_url", "http://v.example/e3"}, {"pic", "preview"}},
         {"第3集", "点播_大剧场", "分享_腾讯微博"}},
        {"Tencent without a link", false, dianbo(0), "/api/t/add_multi",
         {{"content", ""}, {"pic_url", m_sim.Url("/img/share.png")}}, {"第3集", "点播_大剧场", "分享_腾讯微博"}},
        {"Tencent live, links off", false, live(0), "/api/t/add_multi", {{"content", ""}, {"pic_url", ""}},
         {"腾讯微博", "直播_CCTV-1", "分享"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        m_sended.clear();
        open(c.model);
        // Taken while the preview is in place, before the post closes the sheet.
        std::string pngMd5 = m_sheet->previewImage() ? fnd::md5Hex(m_sheet->previewImage().pngData()) : "";
        tapOn(c.sina ? *m_sheet->sinaBtn : *m_sheet->tencentBtn);
        // The event is recorded when the target is tapped, before anything is sent.
        EXPECT_EQ(qtest::recordedEvents(svc::AppAnalytics::shared()).back(), c.event);
        // The viewer edits the text before sending.
        m_sheet->contentTextView->becomeFirstResponder();
        // '&', '=' and '%' all have a meaning in a form body. Sent unescaped, the '&' would end
        // the field early in formFields and the text would come back cut short.
        EXPECT_TRUE(m_sheet->contentTextView->type(" 好看 & =%"));
        const std::string sent = c.model.content + " 好看 & =%";
        tapOn(*m_sheet->okBtn);
        // Checked straight after the tap, before the run loop turns again, so the indicator must
        // be up before the reply can arrive.
        EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
        ASSERT_TRUE(runUntil([&] { return !m_sended.empty(); }));
        // Exactly one notification, carrying an empty text.
        EXPECT_EQ(m_sended, std::vector<std::string>{"text:"});
        EXPECT_EQ(indicatorText(), text("share_share_success"));
        auto log = logged(c.path);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["query"].asText(), "") << "nothing in the address";
        auto fields = postFields(log[0]);
        // The pair is copied, so want can be rewritten without changing the table.
        for (auto [name, want] : c.fields) {
            if (want == "preview")
                want = "md5:" + pngMd5;
            if (name == "status" || name == "content")
                want = sent;
            EXPECT_EQ(fields[name], want) << name;
        }
        for (const char* absent : {"pic", "pic_url", "video_url"})
            if (!c.fields.count(absent)) {
                // Uses count() because operator[] would insert the very field whose absence is
                // being checked.
                EXPECT_FALSE(fields.count(absent)) << absent;
            }
        // A successful post closes the sheet upwards, without "dismissed".
        run(0.6);
        EXPECT_FALSE(sheetUp());
        EXPECT_LT(m_sheet->view()->frame().y(), -1000);
        EXPECT_EQ(m_dismissed, 0);
        EXPECT_FALSE(m_sheet->sinaWeibo) << "the clients were dropped";
        settle();
    }
}

TEST_F(ShareTest, EveryFailingPostShowsTheFailureAndKeepsTheEditor)
{
    signInBoth();
    // Replies that are valid JSON of the wrong shape, such as a list or a bare 0, must count as
    // failures too, even when the list holds an entry with a mid.
    struct Case {
        const char* name;
        bool sina;
        // Sets the simulator up for one failure. The result says whether it agreed, and the loop
        // stops if it did not, since the post would then succeed.
        std::function<bool()> arrange;
    } cases[] = {
        {"Sina: an empty mid", true, [&] { return m_sim.Control("social", fnd::Json::object().set("mode", "empty_mid")); }},
        {"Sina: an HTML page", true, [&] { return m_sim.Fault("/sina/2/statuses/update.json", "nonjson"); }},
        {"Sina: a list", true, [&] { return m_sim.Route("/sina/2/statuses/update.json", 200, {}, "[{\"mid\":\"1\"}]"); }},
        {"Sina: 500", true, [&] { return m_sim.Fault("/sina/2/statuses/update.json", "status", 500); }},
        {"Sina: dropped", true, [&] { return m_sim.Fault("/sina/2/statuses/update.json", "drop"); }},
        {"Sina: the token refused", true,
         [&] { return m_sim.Control("social", fnd::Json::object().set("mode", "token_expired")); }},
        {"Tencent: an ordinary error", false, [&] { return social("tweibo", "post_ret_39"); }},
        {"Tencent: a token error", false, [&] { return social("tweibo", "post_ret_37"); }},
        {"Tencent: an HTML page", false, [&] { return m_sim.Fault("/api/t/add_multi", "nonjson"); }},
        {"Tencent: an empty body", false, [&] { return m_sim.Fault("/api/t/add_multi", "empty"); }},
        {"Tencent: a list", false, [&] { return m_sim.Route("/api/t/add_multi", 200, {}, "[]"); }},
        {"Tencent: a number", false, [&] { return m_sim.Route("/api/t/add_multi", 200, {}, "0"); }},
        {"Tencent: 502 page", false, [&] { return social("tweibo", "post_html_502"); }},
        {"Tencent: dropped", false, [&] { return m_sim.Fault("/api/t/add_multi", "drop"); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.arrange());
        m_sended.clear();
        // A live model has no picture, so Sina posts go to statuses/update.json, the address where
        // the rows place their faults and replies.
        open(live());
        tapOn(c.sina ? *m_sheet->sinaBtn : *m_sheet->tencentBtn);
        tapOn(*m_sheet->okBtn);
        ASSERT_TRUE(runUntil([&] { return !m_sended.empty(); }));
        EXPECT_EQ(m_sended, std::vector<std::string>{"none"});
        EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error) << "no indicator left turning";
        EXPECT_EQ(indicatorText(), text("share_share_fail"));
        // Longer than the 0.6 that a successful post is given to slide out, so a sheet that closed
        // by mistake would be gone by now.
        run(1);
        EXPECT_TRUE(sheetUp()) << "the editor stays for another try";
        EXPECT_FALSE(m_sheet->containerView->isHidden());
        if (std::string(c.name) == "Tencent: an ordinary error")
            picture("share_failed.png");
        settle();
        // Back to normal for the next case.
        ASSERT_TRUE(m_sim.Control("social", fnd::Json::object().set("mode", "normal").set("tweibo", "normal")));
        // Both addresses are reset whichever row has run, because a row may have left a fault or a
        // fixed reply on either.
        for (const char* p : {"/sina/2/statuses/update.json", "/api/t/add_multi"}) {
            ASSERT_TRUE(m_sim.Fault(p, "none"));
            m_sim.Control("route", fnd::Json::object().set("path", p).set("remove", true));
        }
        m_sheet->view()->removeFromSuperview();
    }
}

TEST_F(ShareTest, SigningInFromTheSheetAsksFirstAndDoesNotSend)
{
    struct Case {
        const char* name;
        bool sina;
        // The alert's tag tells which service the question is about: 0 for Sina, 1 for Tencent.
        int tag;
        const char* key;
        std::function<bool()> bound;
    } cases[] = {
        {"Sina Weibo", true, 0, "share_share_sina", [] { return SinaWeiboTesk::initWithTeskWithDelegate()->isAuthValid(); }},
        {"Tencent Weibo", false, 1, "share_share_tencent",
         [] { return TencentWeibo::initWithTeskWithDelegate()->isAuthValid(); }},
    };
    int changes = 0;
    // The counter's own address serves as the observer key, so this registration can be removed
    // without touching the fixture's.
    fnd::NotificationCenter::defaultCenter().addObserver(&changes, "kWeiboChanged",
                                                         [&](const fnd::Notification&) { changes++; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        open(live());
        tapOn(c.sina ? *m_sheet->sinaBtn : *m_sheet->tencentBtn);
        tapOn(*m_sheet->okBtn);
        auto alert = ui::AlertView::topAlert();
        ASSERT_TRUE(alert && alert->isVisible());
        EXPECT_EQ(alert->tag, c.tag);
        EXPECT_EQ(alert->message, text(c.key));
        picture(std::string("share_sign_in_") + (c.sina ? "sina" : "tencent") + ".png");
        alert->press(0);
        settle();
        EXPECT_FALSE(dialog() || svc::SignInDialog::current()) << "Cancel opens nothing";
        // Cancelling leaves the editor as it was, so OK asks again; the new alert is the one that
        // signIn answers.
        tapOn(*m_sheet->okBtn);
        // The counter runs on across both rows, so each compares with its value just before
        // signing in.
        int before = changes;
        // Button 1 starts the sign-in, where button 0 cancelled it above.
        signIn([] { ui::AlertView::topAlert()->press(1); }, c.bound);
        EXPECT_EQ(indicatorText(), text("weibo_author_success"));
        EXPECT_GT(changes, before) << "kWeiboChanged";
        EXPECT_TRUE(m_sended.empty()) << "signing in sends nothing";
        EXPECT_TRUE(logged("/sina/2/statuses/update.json").empty());
        EXPECT_TRUE(logged("/api/t/add_multi").empty());
        EXPECT_TRUE(sheetUp());
        m_sheet->view()->removeFromSuperview();
    }
    // The callback refers to a local variable and has to be removed before that goes out of scope.
    fnd::NotificationCenter::defaultCenter().removeObserver(&changes);
}

TEST_F(ShareTest, OnlyTheCategoryCancelPostsDismissed)
{
    open(live());
    tapOn(*m_sheet->categoryCancelBtn);
    // Too short for the slide to finish, which shows that the notification waits for the end of
    // the animation and not for the tap.
    run(0.1);
    EXPECT_EQ(m_dismissed, 0) << "posted when the sheet has gone";
    run(0.6);
    EXPECT_EQ(m_dismissed, 1);
    EXPECT_FALSE(sheetUp());
    // The category bar's cancel slides the sheet down, so y ends above 1000. The editor's cancel
    // below slides it up to under -1000, as a successful post does.
    EXPECT_GT(m_sheet->view()->frame().y(), 1000);
    EXPECT_TRUE(m_sheet->categoryBGView->isHidden());

    open(live());
    tapOn(*m_sheet->sinaBtn);
    tapOn(*m_sheet->cancelBtn);
    run(0.6);
    EXPECT_FALSE(sheetUp());
    EXPECT_LT(m_sheet->view()->frame().y(), -1000);
    // Still 1 from the first half of the test.
    EXPECT_EQ(m_dismissed, 1) << "the editor's cancel posts nothing";
    EXPECT_TRUE(m_sended.empty());
}

TEST_F(ShareTest, APreviewIsReadOnlyFromTheWeb)
{
    const std::string iconMd5 = fnd::md5Hex(fileBytes(fnd::Paths::bundle() + "/icon.png"));
    signInBoth();
    // A local file, a script and a bare path: none of them is a web address.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd"}) {
        SCOPED_TRACE(address);
        clearLog();
        svc::QQApi::clearRecords();
        m_sended.clear();
        // Links are off because that is when a Tencent post sends the picture's address, so an
        // address that got through would show up in pic_url.
        open(dianbo(0, address), false);
        // The sheet has emptied the address in its own model, so the targets below have nothing to
        // read or pass on.
        EXPECT_EQ(m_sheet->shareModel.imgUrl, "");
        EXPECT_FALSE(m_sheet->previewImage());
        // No load was even started, which an empty preview alone would not prove.
        EXPECT_EQ(m_sheet->tmpImageView->loadState(), ui::ImageLoadState::None);
        tapOn(*m_sheet->qzoneBtn);
        ASSERT_TRUE(runUntil([&] { return !logged("/qq/share/qzone").empty(); }));
        auto qz = fnd::Json::parse(logged("/qq/share/qzone")[0]["body"].asText()).value_or(fnd::Json());
        EXPECT_EQ(qz["image_urls"].items().size(), 0u);
        // QZone falls back to the bundled icon, as it does for a play without a picture.
        EXPECT_EQ(qz["preview_md5"].asText(), iconMd5);
        tapOn(*m_sheet->tencentBtn);
        tapOn(*m_sheet->okBtn);
        ASSERT_TRUE(runUntil([&] { return !m_sended.empty(); }));
        auto fields = postFields(logged("/api/t/add_multi").at(0));
        // The address itself must not leave the device either, not just the bytes behind it.
        EXPECT_EQ(fields["pic_url"], "");
        EXPECT_FALSE(fields.count("pic"));
        settle();
    }
}
