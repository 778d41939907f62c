// What the browser screen costs while a list scrolls: drawing one picture
// of the window on the main loop and encoding it, the size of a picture,
// and what a browser on loopback receives while the list moves 60 times a
// second (pictures per second against the 30 the screen sends at most).
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "screen/ScreenServer.h"
#include "ui/Application.h"
#include "ui/Image.h"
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

} // namespace

int main()
{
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
    auto& loop = fnd::RunLoop::main();
    std::printf("screen_pictures: a 300-row list in a 320 x 568 window, pictures at scale 2 (640 x 1136)\n");

    // One picture at a time on this thread: draw, then encode.
    {
        ScreenPictures pictures;
        std::vector<double> draw;
        double y = 0;
        for (int i = 0; i < 120; i++) {
            y += 7;
            table->setContentOffset(Point(0, y));
            double a = qbench::NowSec();
            pictures.drawNow();
            draw.push_back(qbench::NowSec() - a);
            while (!pictures.settled())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ScreenStatus s = pictures.status();
        Image pic = Image::fromData(*s.main.jpeg, 2);
        std::vector<double> encode;
        for (int i = 0; i < 30; i++) {
            double a = qbench::NowSec();
            std::string bytes = pic.jpegData(0.8);
            encode.push_back(qbench::NowSec() - a);
        }
        std::printf("%-34s %6.2f ms median, %6.2f ms p90 (main loop; goal <= 11 ms, a third of a 30/s frame)\n",
                    "draw and compare one picture", qbench::Median(draw) * 1000, qbench::Quantile(draw, 0.9) * 1000);
        std::printf("%-34s %6.2f ms median (encoder thread; goal <= 33 ms)\n", "encode one JPEG",
                    qbench::Median(encode) * 1000);
        std::printf("%-34s %6.1f KB\n", "one picture", s.main.jpeg->size() / 1024.0);
    }

    // A browser on loopback while the list scrolls at 60 moves a second.
    ScreenServer::Options o;
    o.address = "127.0.0.1:0";
    ScreenServer server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "screen_pictures: %s\n", error.c_str());
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::atomic<size_t> bytes{0};
    std::vector<double> gaps;
    std::thread browser([&] {
        httplib::Client c("127.0.0.1", server.port());
        uint64_t version = 0, seq = 0;
        double last = 0;
        while (!stop) {
            auto st = c.Get(("/state?after=" + std::to_string(version)).c_str());
            if (!st || st->status != 200)
                continue;
            nlohmann::json j = nlohmann::json::parse(st->body);
            version = j["version"].get<uint64_t>();
            if (j["main"]["seq"].get<uint64_t>() == seq)
                continue;
            auto pic = c.Get("/picture/main");
            if (!pic || pic->status != 200)
                continue;
            seq = std::stoull(pic->get_header_value("X-Qiro-Seq"));
            double now = qbench::NowSec();
            if (last > 0 && received > 10)
                gaps.push_back(now - last);
            last = now;
            received++;
            bytes += pic->body.size();
        }
    });
    double y = 0;
    fnd::Timer scroll = loop.scheduleRepeating(1.0 / 60, [&] {
        y = y > 15000 ? 0 : y + 7;
        table->setContentOffset(Point(0, y));
    });
    loop.runFor(1); // the browser's first picture
    int startCount = received;
    size_t startBytes = bytes;
    double a = qbench::NowSec();
    loop.runFor(5);
    double seconds = qbench::NowSec() - a;
    int n = received - startCount;
    size_t b = bytes - startBytes;
    stop = true;
    scroll.invalidate();
    // The browser's last wait ends with the next picture or its time-out.
    table->setContentOffset(Point(0, 0));
    loop.runUntil([&] { return false; }, 0.5);
    server.stop();
    browser.join();
    std::printf("%-34s %6.1f pictures/s, %.1f MB/s, longest gap %.0f ms   goal >= 25/s (at most 30 are sent)\n",
                "a browser while the list scrolls", n / seconds, b / seconds / 1e6, qbench::Max(gaps) * 1000);
    return 0;
}
