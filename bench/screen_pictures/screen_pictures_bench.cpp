// What the browser screen costs, in rounds (5 unless --rounds N): drawing
// and comparing one picture on the main loop while a list scrolls, encoding
// a whole picture and the part a playing video covers, and what a browser
// on loopback (asking as the page does: only the part changed since the
// picture it shows) receives while the list scrolls 60 times a second and
// while a 25-picture-a-second video plays above a still list, with the CPU
// time of this process meanwhile. Each figure: the median of the rounds,
// their spread (lowest-highest) and its goal. Prints; asserts nothing.
// The application's own figures (a live channel watched through the page,
// a tab change) come from live_screen.sh and tab_change.sh beside this.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "screen/ScreenServer.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/ImageCodec.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Three hundred rows of a channel list: a coloured mark and two lines.
class Channels : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRows(TableView&, int) override { return 300; }
    double heightForRow(TableView&, const IndexPath&) override { return 56; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCell("channel");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "channel");
            cell->imageView()->setImage(Image::withColor(Color::rgb255(0, 156, 229), Size(40, 40), 2));
        }
        cell->textLabel()->setText("频道 " + std::to_string(ip.row + 1) + " 正在直播");
        cell->detailTextLabel()->setText("下一个节目 20:" + std::to_string(10 + ip.row % 50));
        return cell;
    }
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Pictures like a video's: 640 x 360 pixels of moving colour bands and
// noise, each different from the one before.
std::vector<Image> videoPictures(int count)
{
    std::vector<Image> out;
    uint32_t seed = 12345;
    for (int f = 0; f < count; f++) {
        std::vector<uint32_t> px(640 * 360);
        for (int y = 0; y < 360; y++)
            for (int x = 0; x < 640; x++) {
                seed = seed * 1103515245u + 12345u;
                uint32_t n = (seed >> 24) & 31;
                uint32_t r = (uint32_t)((x + f * 9) % 256), g = (uint32_t)((y * 2 + f * 5) % 256), b = 96 + n;
                px[(size_t)y * 640 + x] = 0xff000000u | (std::min(255u, r + n) << 16) | (g << 8) | b;
            }
        out.push_back(Image::fromPixels(640, 360, std::move(px), 2));
    }
    return out;
}

// A browser on loopback that asks as the page does, on its own thread.
struct Browser {
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    // The browser's own CPU time: a real browser is another process.
    std::atomic<double> cpu{0};
    std::atomic<size_t> bytes{0};
    std::atomic<int> parts{0};
    std::thread thread;

    explicit Browser(int port)
    {
        thread = std::thread([this, port] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(20, 0);
            uint64_t version = 0, seq = 0;
            std::string run;
            while (!stop) {
                auto st = c.Get(("/state?after=" + std::to_string(version)).c_str());
                cpu = threadCpuSeconds();
                if (!st || st->status != 200)
                    continue;
                nlohmann::json j = nlohmann::json::parse(st->body);
                version = j["version"].get<uint64_t>();
                run = j["run"].get<std::string>();
                if (j["main"]["seq"].get<uint64_t>() == seq)
                    continue;
                auto pic = c.Get(
                    ("/picture/main" + (seq ? "?after=" + std::to_string(seq) + "&run=" + run : std::string()))
                        .c_str());
                if (!pic || pic->status != 200)
                    continue;
                seq = std::stoull(pic->get_header_value("X-Qiro-Seq"));
                // The browser decodes what it gets.
                Image::fromData(pic->body, 2);
                if (pic->has_header("X-Qiro-Part"))
                    parts++;
                received++;
                bytes += pic->body.size();
                cpu = threadCpuSeconds();
            }
        });
    }
    void finish()
    {
        stop = true;
        thread.join();
    }
};

struct Figures {
    std::vector<double> drawMs, encodeMs, partMs, scrollRate, scrollMBs, videoRate, videoKB, videoPartShare,
        videoCpuWatched, videoCpuAlone, videoDrawMs, videoAdded, stillCpuAlone, stillCpuWatched, stillPictures;
};

void print(const char* what, const std::vector<double>& v, const char* unit, const char* goal)
{
    std::printf("%-44s %8.2f %-6s (%.2f-%.2f)  %s\n", what, qbench::Median(v), unit, qbench::Min(v), qbench::Max(v),
                goal);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i++)
        if (!strcmp(argv[i], "--rounds"))
            rounds = std::max(1, atoi(argv[i + 1]));
    Screen::main().configure(Size(320, 568), 2);
    auto window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    Channels rows;
    auto table = std::make_shared<TableView>(Rect(0, 20, 320, 548));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window->addSubview(table);
    table->reloadData();
    // The video's place: the player's picture at the top in portrait.
    auto video = std::make_shared<ImageView>(Rect(0, 20, 320, 180));
    video->setBackgroundColor(Color::black()); // as the movie player's view
    video->setHidden(true);
    window->addSubview(video);
    std::vector<Image> frames = videoPictures(25);
    auto& loop = fnd::RunLoop::main();
    std::printf("screen_pictures: a 300-row list in a 320 x 568 window, pictures at scale 2 (640 x 1136), "
                "%d rounds: median (lowest-highest)\n",
                rounds);

    Figures f;
    for (int round = 0; round < rounds; round++) {
        // Drawing and comparing on this thread, the list moving each time.
        {
            ScreenPictures pictures;
            std::vector<double> draw;
            double y = 0;
            for (int i = 0; i < 60; i++) {
                y += 7;
                table->setContentOffset(Point(0, y));
                double a = qbench::NowSec();
                pictures.drawNow();
                draw.push_back(qbench::NowSec() - a);
            }
            f.drawMs.push_back(qbench::Median(draw) * 1000);
            ScreenStatus s = pictures.status();
            const ScreenShot& shot = *s.main.shot;
            std::vector<double> whole, part;
            for (int i = 0; i < 10; i++) {
                double a = qbench::NowSec();
                codec::encodeJpeg(shot.width(), shot.height(), shot.pixels(), 80);
                double b = qbench::NowSec();
                codec::encodeJpeg(640, 368, shot.pixels() + 32 * 640, 80, 640);
                double c = qbench::NowSec();
                whole.push_back(b - a);
                part.push_back(c - b);
            }
            f.encodeMs.push_back(qbench::Median(whole) * 1000);
            f.partMs.push_back(qbench::Median(part) * 1000);
        }

        ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        ScreenServer server(o);
        std::string error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "screen_pictures: %s\n", error.c_str());
            return 1;
        }
        // A browser while the list scrolls at 60 moves a second.
        {
            Browser browser(server.port());
            double y = 0;
            fnd::Timer scroll = loop.scheduleRepeating(1.0 / 60, [&] {
                y = y > 15000 ? 0 : y + 7;
                table->setContentOffset(Point(0, y));
            });
            loop.runFor(1); // the browser's first picture
            int n0 = browser.received;
            size_t b0 = browser.bytes;
            double a = qbench::NowSec();
            loop.runFor(4);
            double seconds = qbench::NowSec() - a;
            f.scrollRate.push_back((browser.received - n0) / seconds);
            f.scrollMBs.push_back((double)(browser.bytes - b0) / seconds / 1e6);
            scroll.invalidate();
            browser.stop = true;
            // Its last wait ends with the next picture or its time-out.
            table->setContentOffset(Point(0, 0));
            loop.runUntil([&] { return false; }, 0.3);
            table->setContentOffset(Point(0, 7));
            loop.runUntil([&] { return false; }, 0.3);
            browser.finish();
        }
        // A still screen: nobody watching, then a browser watching (CPU
        // seconds a minute; the browser's own thread left out).
        {
            loop.runFor(6); // past the pictures' idle time: nothing is drawn
            double c0 = cpuSeconds(), a = qbench::NowSec();
            loop.runFor(3);
            f.stillCpuAlone.push_back(60 * (cpuSeconds() - c0) / (qbench::NowSec() - a));
            Browser browser(server.port());
            loop.runFor(1);
            uint64_t p0 = server.pictures().publishCount();
            double b0 = browser.cpu;
            c0 = cpuSeconds();
            a = qbench::NowSec();
            loop.runFor(4);
            double seconds = qbench::NowSec() - a;
            f.stillCpuWatched.push_back(60 * (cpuSeconds() - c0 - (browser.cpu - b0)) / seconds);
            f.stillPictures.push_back((double)(server.pictures().publishCount() - p0) / seconds);
            browser.stop = true;
            table->setContentOffset(Point(0, 14));
            loop.runUntil([&] { return false; }, 0.3);
            table->setContentOffset(Point(0, 7));
            loop.runUntil([&] { return false; }, 0.3);
            browser.finish();
        }
        // A video playing above the still list: alone, then watched.
        video->setHidden(false);
        size_t frame = 0;
        fnd::Timer play = loop.scheduleRepeating(1.0 / 25, [&] { video->setImage(frames[frame++ % frames.size()]); });
        {
            loop.runFor(6); // past the pictures' idle time: nothing is drawn
            double c0 = cpuSeconds(), a = qbench::NowSec();
            loop.runFor(3);
            f.videoCpuAlone.push_back((cpuSeconds() - c0) / (qbench::NowSec() - a));
        }
        {
            Browser browser(server.port());
            loop.runFor(1);
            int n0 = browser.received, p0 = browser.parts;
            size_t b0 = browser.bytes;
            uint64_t d0 = server.pictures().drawCount();
            double own0 = browser.cpu;
            double c0 = cpuSeconds(), a = qbench::NowSec();
            loop.runFor(4);
            double seconds = qbench::NowSec() - a;
            double cpu = cpuSeconds() - c0 - (browser.cpu - own0);
            int n = browser.received - n0;
            f.videoRate.push_back(n / seconds);
            f.videoKB.push_back(n ? (double)(browser.bytes - b0) / n / 1024 : 0);
            f.videoPartShare.push_back(n ? 100.0 * (browser.parts - p0) / n : 0);
            f.videoCpuWatched.push_back(cpu / seconds);
            f.videoAdded.push_back(60 * (f.videoCpuWatched.back() - f.videoCpuAlone.back()));
            f.videoDrawMs.push_back(1000 * cpu / std::max<double>(1, (double)(server.pictures().drawCount() - d0)));
            browser.stop = true;
            loop.runUntil([&] { return false; }, 0.3);
            play.invalidate();
            video->setImage(frames[0]);
            loop.runUntil([&] { return false; }, 0.3);
            video->setImage(frames[1]);
            loop.runUntil([&] { return false; }, 0.3);
            browser.finish();
        }
        video->setHidden(true);
        server.stop();
    }

    print("draw and compare one picture (main loop)", f.drawMs, "ms", "goal <= 11 ms, a third of a 30/s frame");
    print("encode the whole picture (HTTP thread)", f.encodeMs, "ms", "goal <= 33 ms");
    print("encode the video's part, 640 x 368", f.partMs, "ms", "goal <= 10 ms");
    print("a browser while the list scrolls", f.scrollRate, "/s", "goal >= 25/s (at most 30 are sent)");
    print("  what it receives", f.scrollMBs, "MB/s", "");
    print("a browser while a 25/s video plays", f.videoRate, "/s", "goal: 25 of 25 a second (>= 24/s)");
    print("  one picture it receives", f.videoKB, "KB", "");
    print("  of them parts (only what changed)", f.videoPartShare, "%", "goal: most");
    print("  CPU of this process, video alone", f.videoCpuAlone, "s/s", "(the anchor: playing alone)");
    print("  CPU of this process, watched", f.videoCpuWatched, "s/s", "(the browser's own thread left out)");
    // Here the video alone only swaps pictures; the application's player
    // decodes them (1.4-1.7 CPU-s a minute): live_screen.sh sets the two
    // side by side, goal watched / alone <= 1.5.
    print("  what watching adds", f.videoAdded, "s/min", "goal <= half of playing alone (live_screen.sh)");
    print("  CPU per picture drawn, watched", f.videoDrawMs, "ms", "");
    print("a still screen, nobody watching", f.stillCpuAlone, "s/min", "(the anchor)");
    print("a still screen watched", f.stillCpuWatched, "s/min", "goal < 0.3 CPU-s a minute");
    print("  pictures it publishes", f.stillPictures, "/s", "goal: none while nothing changes");
    return 0;
}
