#pragma once
// A person's browser on the screen page of this process's window: the
// screen server on a free loopback port, headless Chromium on its page, and
// what the browser tests read of it (the page once it is fresh, colours at
// points, a picture's signature) and do on it (clicks, screenshots). Mixed
// into each browser test fixture; the main loop runs while it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ScreenBrowser.h"
#include "ScreenWorld.h"
#include "foundation/RunLoop.h"
#include "screen/ScreenServer.h"
#include "ui/Image.h"
#include "ui/View.h"

namespace browsertest {

using ui::Color;
using ui::Point;
using ui::Rect;

inline bool close(const Color& a, const Color& b, double tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline Color fromJson(const fnd::Json& rgb)
{
    Color c = Color::rgb255((int)rgb[0].asInt(), (int)rgb[1].asInt(), (int)rgb[2].asInt());
    if (rgb.size() > 3)
        c.a = (double)rgb[3].asInt() / 255;
    return c;
}

class BrowserPage {
protected:
    // The server and the browser on its page, showing its first picture;
    // home: a folder the browser may keep its profile in; query: the
    // page's own ("?video=0": the video comes in the pictures).
    void openPage(const std::string& home, const std::string& query = "", bool brokenVideo = false)
    {
        ui::ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        m_server = std::make_unique<ui::ScreenServer>(o);
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
        m_browser = std::make_unique<screentest::ScreenBrowser>(home);
        fnd::Json r = m_browser->call(
            fnd::Json::object().set("cmd", "open").set("url", m_server->url() + query).set("brokenVideo", brokenVideo));
        ASSERT_GT(r["shown"]["seq"].asInt(), 0) << r.dump();
    }

    void closePage()
    {
        m_browser.reset();
        m_server.reset();
    }

    // Waits until the page shows the screen as it is now.
    fnd::Json freshPicture()
    {
        m_server->pictures().drawNow();
        fnd::RunLoop::main().runUntil([&] { return m_server->pictures().settled(); }, 60);
        // The page may show a picture newer than the state it took last:
        // it is fresh once it has taken this state too.
        ui::ScreenStatus now = m_server->pictures().status();
        return m_browser->call(fnd::Json::object()
                                   .set("cmd", "waitPicture")
                                   .set("after", (int64_t)now.main.seq - 1)
                                   .set("version", (int64_t)now.version))["shown"];
    }

    // The page's colours at picture points.
    std::vector<Color> pagePixels(const std::vector<Point>& points, const char* cmd = "pixels")
    {
        fnd::Json list = fnd::Json::array();
        for (Point p : points)
            list.push(fnd::Json::array().push(p.x).push(p.y));
        fnd::Json r = m_browser->call(fnd::Json::object().set("cmd", cmd).set("points", list));
        std::vector<Color> out;
        for (size_t i = 0; i < points.size(); i++)
            out.push_back(fromJson(r["pixels"][i]));
        return out;
    }

    // Every point of a rectangle (window points) a step apart.
    static std::vector<Point> grid(const Rect& r, double step = 1)
    {
        std::vector<Point> out;
        for (double y = r.minY() + step / 2; y < r.maxY(); y += step)
            for (double x = r.minX() + step / 2; x < r.maxX(); x += step)
                out.push_back(Point(x, y));
        return out;
    }

    static Rect inWindow(const ui::View& v) { return v.convertRect(v.bounds(), nullptr); }

    // Where a point of a view is on the page, turned as the device is.
    Point onPage(const ui::View& v, Point p) const
    {
        return m_server->pictures().geometry().toPicture(v.convertPoint(p, nullptr));
    }
    // Where a rectangle of a view (its bounds by default) is on the page.
    Rect onPage(const ui::View& v, const Rect& r) const
    {
        const Point a = onPage(v, r.origin), b = onPage(v, Point(r.maxX(), r.maxY()));
        return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
    }
    Rect onPage(const ui::View& v) const { return onPage(v, v.bounds()); }

    template <class Test>
    static int count(const std::vector<Color>& colours, Test test)
    {
        return (int)std::count_if(colours.begin(), colours.end(), test);
    }

    // How many of the points the page shows as this process draws them
    // (drawn: the window rendered at scale 2).
    int sameAsDrawn(const std::vector<Point>& points, const ui::Image& drawn)
    {
        std::vector<Color> seen = pagePixels(points);
        int same = 0;
        for (size_t i = 0; i < points.size(); i++)
            same += close(seen[i], drawn.pixel((int)(points[i].x * 2), (int)(points[i].y * 2)), 0.16);
        return same;
    }

    // A number that changes when the page's picture of a rectangle does.
    int64_t signature(const Rect& r)
    {
        fnd::Json rect = fnd::Json::array().push(r.x()).push(r.y()).push(r.width()).push(r.height());
        return m_browser->call(fnd::Json::object().set("cmd", "signature").set("rect", rect))["signature"].asInt();
    }

    void click(Point p) { m_browser->click(p.x, p.y); }

    // The page as a person sees it, for the test-artefacts folder.
    void shot(const std::string& name)
    {
        m_browser->call(fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact(name)));
    }

    std::unique_ptr<ui::ScreenServer> m_server;
    std::unique_ptr<screentest::ScreenBrowser> m_browser;
};

} // namespace browsertest
