// A page that plays the screen's video itself: the pictures leave the
// video view clear (controls over it still drawn) and its new pictures
// send nothing, while a watcher that wants the video's pixels gets them as
// before; the server passes on only the playing stream, whole, with the
// addresses its playlists name turned into numbers of its own.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "ScreenHttp.h"
#include "ScreenWorld.h"
#include "foundation/Json.h"
#include "screen/ScreenHttpServer.h"
#include "screen/ScreenServer.h"
#include "ui/DrawContext.h"
#include "ui/VideoView.h"

namespace {

using screentest::near;
using ui::Color;
using ui::Point;
using ui::Rect;

const Color kControlRed = Color::rgb255(220, 30, 40);
const Color kControlBlue = Color::rgb255(20, 60, 200);

// A video view whose "stream" is a solid colour that turns with each new
// picture, at the address it is given.
class StreamView : public ui::VideoView {
public:
    explicit StreamView(const Rect& frame) { setFrame(frame); }
    bool videoPlay(ui::VideoPlay* out) const override
    {
        if (address.empty())
            return false;
        out->address = address;
        out->playing = true;
        return true;
    }
    void draw(ui::DrawContext& ctx, const Rect&) override
    {
        ctx.setFillColor(Color::rgb255(200, (m_frame * 40) % 256, 40));
        ctx.fillRect(bounds());
    }
    void nextPicture()
    {
        m_frame++;
        pictureChanged();
    }
    std::string address;

private:
    int m_frame = 0;
};

uint32_t alphaAt(const ui::ScreenShot& shot, Point p)
{
    return shot.pixels()[(size_t)(p.y * 2) * (size_t)shot.width() + (size_t)(p.x * 2)] >> 24;
}

class ScreenVideoTest : public ScreenWorld {
protected:
    void SetUp() override
    {
        ScreenWorld::SetUp();
        m_video = std::make_shared<StreamView>(Rect(0, 64, 320, 180));
        m_video->address = "http://127.0.0.1:9/live/index.m3u8";
        m_window->addSubview(m_video);
        // A control over the video.
        m_control = std::make_shared<ui::View>(Rect(20, 200, 60, 30));
        m_control->setBackgroundColor(kControlBlue);
        m_window->addSubview(m_control);
    }

    std::shared_ptr<StreamView> m_video;
    ui::ViewPtr m_control;
};

} // namespace

TEST_F(ScreenVideoTest, APageThatPlaysTheVideoGetsItClearAndItsNewPicturesSendNothing)
{
    m_pictures->watched(ui::ScreenWatcher::PlaysVideo);
    draw();
    ui::ScreenStatus s = m_pictures->status();
    ASSERT_TRUE(s.main.shot);
    EXPECT_TRUE(s.video.left);
    EXPECT_EQ(s.video.address, m_video->address);
    EXPECT_EQ(s.video.fit, "contain");
    EXPECT_EQ(s.video.width, 320);
    EXPECT_EQ(s.video.height, 180);
    const double place[6] = {1, 0, 0, 1, 0, 64};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(s.video.matrix[i], place[i]) << i;
    const ui::ScreenShot& shot = *s.main.shot;
    EXPECT_EQ(alphaAt(shot, Point(200, 150)), 0u) << "the video is left clear";
    EXPECT_EQ(alphaAt(shot, Point(50, 215)), 255u) << "the control over it is drawn";
    EXPECT_EQ(alphaAt(shot, Point(160, 400)), 255u) << "the rest is drawn";
    // Sent as PNG where it is clear, which keeps it clear; as JPEG elsewhere.
    EXPECT_TRUE(shot.clearIn({0, 0, shot.width(), shot.height()}));
    EXPECT_FALSE(shot.clearIn({0, 600, 640, 100}));
    ui::Image png = ui::Image::fromData(*shot.pngOf({0, 0, shot.width(), shot.height()}), 2);
    ASSERT_FALSE(png.isNull());
    EXPECT_LT(at(png, Point(200, 150)).a, 0.01);
    EXPECT_TRUE(near(at(png, Point(50, 215)), kControlBlue)) << screentest::describe(at(png, Point(50, 215)));

    // The stream's new pictures change nothing the page is sent.
    const uint64_t published = m_pictures->publishCount(), version = m_pictures->status().version;
    for (int i = 0; i < 5; i++) {
        m_video->nextPicture();
        EXPECT_FALSE(m_pictures->drawNow()) << i;
    }
    EXPECT_EQ(m_pictures->publishCount(), published);
    EXPECT_EQ(m_pictures->status().version, version);
    // A change of the control still is.
    m_control->setBackgroundColor(kControlRed);
    EXPECT_TRUE(m_pictures->drawNow());
    EXPECT_EQ(alphaAt(*m_pictures->status().main.shot, Point(200, 150)), 0u);
}

TEST_F(ScreenVideoTest, AWatcherThatWantsTheVideosPixelsGetsThemInEveryPicture)
{
    // A page that plays the video, and one asked not to (or unable to).
    for (ui::ScreenWatcher who : {ui::ScreenWatcher::Either, ui::ScreenWatcher::WantsVideoPixels}) {
        SCOPED_TRACE((int)who);
        m_pictures->watched(ui::ScreenWatcher::PlaysVideo);
        m_pictures->watched(who);
        draw();
        const bool clear = who == ui::ScreenWatcher::Either;
        EXPECT_EQ(m_pictures->status().video.left, clear);
        EXPECT_EQ(alphaAt(*m_pictures->status().main.shot, Point(200, 150)), clear ? 0u : 255u);
        const uint64_t published = m_pictures->publishCount();
        m_video->nextPicture();
        EXPECT_EQ(m_pictures->drawNow(), !clear) << "the new video picture is sent only with its pixels";
        EXPECT_EQ(m_pictures->publishCount(), published + (clear ? 0 : 1));
    }
    // The video's pixels in the picture as the view draws them.
    ui::Image pic = mainPicture();
    EXPECT_TRUE(near(at(pic, Point(200, 150)), Color::rgb255(200, 80, 40), 0.08))
        << screentest::describe(at(pic, Point(200, 150)));
    EXPECT_FALSE(m_pictures->status().main.shot->clearIn({0, 0, 640, 1136}));
}

// A page waits for the next change far longer than the screen's idle time:
// all that while it plays the video, which stays clear.
TEST_F(ScreenVideoTest, APageWaitingForAChangeKeepsTheVideoClear)
{
    ui::ScreenPictures::Options o;
    o.idleSeconds = 0.2;
    m_input.reset();
    m_pictures = std::make_unique<ui::ScreenPictures>(o);
    m_input = std::make_unique<ui::ScreenInput>(*m_pictures);
    m_pictures->watched(ui::ScreenWatcher::PlaysVideo);
    draw();
    ASSERT_TRUE(m_pictures->status().video.left);
    std::atomic<bool> waiting{false};
    std::thread page([&] {
        waiting = true;
        m_pictures->waitStatus(UINT64_MAX, 3, ui::ScreenWatcher::PlaysVideo);
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(qtest::WaitUntil([&] {
        m_pictures->drawNow();
        return waiting && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(800);
    }));
    EXPECT_TRUE(m_pictures->status().video.left) << "the waiting page still plays the video";
    page.join();
    // Gone, it stops counting once the idle time has passed.
    EXPECT_TRUE(qtest::WaitUntil([&] {
        m_pictures->drawNow();
        return !m_pictures->status().video.left;
    }));
}

namespace {

// A stream's server: ScreenHttpServer with the files of a live stream, a
// playlist cut before its end, and a file no playlist names.
class StreamServer {
public:
    StreamServer()
        : m_server(ui::ScreenHttpServer::Options(), [this](const ui::ScreenRequest& req, ui::ScreenReply& res) {
              if (req.path == "/secret")
                  secretAsked++;
              if (req.path == "/s/index.m3u8")
                  return res.setText(200,
                                     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.ts\n#EXTINF:2,\n" + base() +
                                         "s/seg2.ts\n",
                                     "application/vnd.apple.mpegurl");
              if (req.path == "/s/seg1.ts")
                  return res.setText(200, "first segment", "video/mp2t");
              if (req.path == "/s/seg2.ts")
                  return res.setText(200, "second segment", "video/mp2t");
              if (req.path == "/cut.m3u8")
                  return res.setText(200, "#EXTM3U\n#EXTINF:2,\nseg", "application/vnd.apple.mpegurl");
              res.setText(404, "none", "text/plain");
          })
    {
        std::string error;
        EXPECT_TRUE(m_server.start("127.0.0.1", 0, &error)) << error;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/"; }
    std::atomic<int> secretAsked{0};

private:
    ui::ScreenHttpServer m_server;
};

// A server that says a playlist is longer than what it sends, then closes
// (once; bounded by a deadline).
class CutShortServer {
public:
    CutShortServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1)
                return;
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            (void)!recv(c, buf, sizeof buf, 0);
            const std::string part = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                                     "Content-Length: 400\r\n\r\n#EXTM3U\n#EXTINF:2,\nseg1.ts\n";
            (void)!send(c, part.data(), part.size(), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~CutShortServer()
    {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/index.m3u8"; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

class ScreenVideoProxyTest : public ScreenVideoTest {
protected:
    ScreenVideoProxyTest() { m_realClock = true; }

    void SetUp() override
    {
        ScreenVideoTest::SetUp();
        ui::ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        m_server = std::make_unique<ui::ScreenServer>(o);
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
    }

    void TearDown() override
    {
        m_server.reset();
        ScreenVideoTest::TearDown();
    }

    // A GET on another thread while the main loop runs.
    screentest::HttpReply get(const std::string& path)
    {
        std::optional<screentest::HttpReply> out;
        std::atomic<bool> done{false};
        std::thread t([&] {
            out = screentest::http("GET", m_server->url() + path);
            done = true;
        });
        m_loop.runUntil([&] { return done.load(); }, 120);
        t.join();
        return *out;
    }

    // The stream's path for the page once the screen shows `address`.
    std::string show(const std::string& address)
    {
        m_video->address = address;
        m_server->pictures().drawNow();
        fnd::Json s = fnd::Json::parse(get("state?video=1").body).value_or(fnd::Json());
        return s["video"]["src"].asText();
    }

    std::unique_ptr<ui::ScreenServer> m_server;
};

TEST_F(ScreenVideoProxyTest, OnlyThePlayingStreamIsPassedOnAndOnlyWhole)
{
    StreamServer stream;
    m_video->address.clear();
    m_server->pictures().drawNow();
    EXPECT_TRUE(fnd::Json::parse(get("state?video=1").body).value_or(fnd::Json())["video"].isNull());
    EXPECT_EQ(get("video/1-0").status, 404) << "nothing plays";

    // The playlist comes with numbers for the addresses it names, the
    // segments by those numbers.
    const std::string src = show(stream.base() + "s/index.m3u8");
    ASSERT_FALSE(src.empty());
    screentest::HttpReply list = get(src);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.headers["content-type"], "application/vnd.apple.mpegurl");
    EXPECT_EQ(list.body.find("http"), std::string::npos) << list.body;
    EXPECT_EQ(list.body.find("seg"), std::string::npos) << list.body;
    std::vector<std::string> ids;
    for (size_t at = 0; at < list.body.size();) {
        size_t end = list.body.find('\n', at);
        std::string line = list.body.substr(at, end - at);
        if (!line.empty() && line[0] != '#')
            ids.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(ids.size(), 2u) << list.body;
    EXPECT_EQ(get("video/" + ids[0]).body, "first segment");
    EXPECT_EQ(get("video/" + ids[1]).body, "second segment");

    // Nothing else: no address the page names, no number of its own.
    for (const std::string& other : std::vector<std::string>{"video/", "video/9-9", "video/" + stream.base() + "secret",
                                     "video/..%2F..%2Fsecret", "video/" + ids[1] + "/../../secret"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(get(other).status, 404);
    }
    EXPECT_EQ(stream.secretAsked.load(), 0);

    // Another stream: the last one's numbers mean nothing now; a playlist
    // cut short is refused, not passed on in part.
    const std::string cut = show(stream.base() + "cut.m3u8");
    EXPECT_NE(cut, src);
    EXPECT_EQ(get(src).status, 404);
    EXPECT_EQ(get("video/" + ids[0]).status, 404);
    EXPECT_EQ(get(cut).status, 502);
    CutShortServer shortServer;
    EXPECT_EQ(get(show(shortServer.url())).status, 502);
}
