#include "ScreenServer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "ScreenAccess.h"
#include "ScreenEvents.h"
#include "ScreenHttpServer.h"
#include "ScreenInput.h"
#include "ScreenPage.h"
#include "ScreenVideoProxy.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"

namespace ui {

namespace {

using json = nlohmann::json;

// Whole numbers without a fraction ("320", not "320.0").
std::string number(double v)
{
    return v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string((long long)v) : json(v).dump();
}

json pictureJson(const ScreenPicture& p)
{
    return json{{"seq", p.seq}, {"width", p.points.width}, {"height", p.points.height}};
}

// src: the page's path of the stream ("" when none plays).
json videoJson(const ScreenVideo& v, const std::string& src)
{
    if (src.empty())
        return nullptr;
    return json{{"src", src},
                {"playing", v.playing},
                {"onDemand", v.onDemand},
                {"time", v.time},
                {"fit", v.fit},
                {"width", v.width},
                {"height", v.height},
                {"matrix", json::array({v.matrix[0], v.matrix[1], v.matrix[2], v.matrix[3], v.matrix[4], v.matrix[5]})},
                {"left", v.left}};
}

std::string statusJson(const ScreenStatus& s, const std::string& run, const std::string& videoSrc)
{
    json ext = pictureJson(s.external);
    ext["connected"] = s.externalConnected;
    json j{{"run", run},         {"version", s.version}, {"main", pictureJson(s.main)},
           {"external", ext},    {"background", s.background}, {"turns", s.turns},
           {"typing", s.typing}, {"video", videoJson(s.video, videoSrc)}};
    return j.dump();
}

// A page that plays the video itself says video=1; one that wants it in
// the pictures, or a client that says nothing, gets it drawn.
ScreenWatcher watcherOf(const ScreenRequest& req)
{
    return req.param("video") == "1" ? ScreenWatcher::PlaysVideo : ScreenWatcher::WantsVideoPixels;
}

// A browser's "after" number (a state's version or a picture's number):
// at most 19 digits, nothing else; 0 when absent or not that.
uint64_t afterParam(const ScreenRequest& req)
{
    std::string a = req.param("after");
    if (a.empty() || a.size() > 19 || a.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(a);
}

// Whether the browser's numbers (run=NAME beside after=) are this run's:
// a page left open across a restart names the old run, whose versions and
// picture numbers mean nothing here.
bool namesRun(const ScreenRequest& req, const std::string& run)
{
    return req.param("run") == run;
}

void refuse(ScreenReply& res, int status, const std::string& why)
{
    res.setText(status, why + "\n", "text/plain; charset=utf-8");
}

// Every reply keeps the screen to its own page: no other site's page may
// frame it, embed its pictures or read them.
void keepToItself(ScreenReply& res)
{
    res.set("Cache-Control", "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Cross-Origin-Resource-Policy", "same-origin");
    res.set("Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
            "media-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
            "form-action 'none'");
}

bool isPagePath(const std::string& path)
{
    return path == "/" || path == "/index.html";
}

} // namespace

ScreenServer::Options ScreenServer::Options::fromSettings()
{
    Options o;
    o.address = fnd::Settings::get(kSettingScreenAddress);
    o.remoteClients = fnd::Settings::get(kSettingScreenRemoteClients);
    return o;
}

struct ScreenServer::Impl {
    explicit Impl(Options o) : options(std::move(o)), pictures(options.pictures), input(pictures) {}

    Options options;
    ScreenEndpoint endpoint;
    ScreenClientFilter clients;
    ScreenPictures pictures;
    ScreenInput input;
    ScreenVideoProxy video;
    std::unique_ptr<ScreenHttpServer> server;
    int port = 0;
    std::atomic<int> waiters{0};
    std::atomic<uint64_t> refused{0};

    // Sender, host, origin and the browser's word on who asks; a refused
    // request is answered here.
    bool admit(const ScreenRequest& req, ScreenReply& res)
    {
        if (!clients.allows(req.remoteAddress)) {
            refused++;
            refuse(res, 403, "this screen serves loopback only");
            return false;
        }
        if (!screenHostAccepted(req.header("host"), port)) {
            refused++;
            refuse(res, 421, "ask for this screen by its address");
            return false;
        }
        if (!screenOriginAccepted(req.header("origin"), req.header("host"))) {
            refused++;
            refuse(res, 403, "only the screen's own page may send");
            return false;
        }
        // A browser says which site asks: another site's page gets
        // nothing (an image tag showing the live screen, say); a person
        // may still follow a link to the page itself.
        std::string site = req.header("sec-fetch-site");
        bool navigation = req.header("sec-fetch-mode") == "navigate" && isPagePath(req.path);
        if (!site.empty() && site != "same-origin" && site != "none" && !navigation) {
            refused++;
            refuse(res, 403, "only the screen's own page may ask");
            return false;
        }
        return true;
    }

    void handle(const ScreenRequest& req, ScreenReply& res)
    {
        route(req, res);
        keepToItself(res);
    }

    void route(const ScreenRequest& req, ScreenReply& res)
    {
        if (!admit(req, res))
            return;
        const std::string& p = req.path;
        if (req.method == "GET") {
            if (isPagePath(p) || p == "/screen.js" || p == "/screen.css" || p == "/hls.light.min.js")
                return page(req, res);
            if (p.rfind("/video/", 0) == 0)
                return proxyVideo(req, res);
            if (p == "/state")
                return state(req, res);
            if (p == "/favicon.ico")
                return noIcon(res);
            if (p == "/picture/main")
                return picture(ScreenWhich::Main, req, res);
            if (p == "/picture/external")
                return picture(ScreenWhich::External, req, res);
        } else if (req.method == "POST" && p == "/input") {
            return takeInput(req, res);
        }
        refuse(res, 404, "no such file");
    }

    void page(const ScreenRequest& req, ScreenReply& res)
    {
        const ScreenPageFile* f = findScreenPageFile(req.path);
        if (!f)
            return refuse(res, 404, "no such file");
        res.status = 200;
        res.text.assign(f->body.data(), f->body.size());
        res.contentType = f->contentType;
    }

    // Browsers ask for an icon by themselves: there is none, and that is
    // not a fault.
    void noIcon(ScreenReply& res)
    {
        res.status = 204;
    }

    void state(const ScreenRequest& req, ScreenReply& res)
    {
        uint64_t after = afterParam(req);
        const ScreenWatcher who = watcherOf(req);
        pictures.watched(who);
        // Waits hold a thread each; a few are kept free for input.
        double wait = options.waitSeconds;
        if (++waiters > std::max(1, options.threads - 3))
            wait = 0;
        // Another run's version, or one this run has not reached, is
        // answered at once: the page shows something this run never drew.
        std::string named = req.param("run");
        if ((!named.empty() && named != pictures.run()) || after > pictures.status().version)
            wait = 0;
        ScreenStatus st = pictures.waitStatus(after, wait, who);
        waiters--;
        res.setText(200, statusJson(st, pictures.run(), video.show(st.video.address)), "application/json");
    }

    // The playing stream for the page (see ScreenVideoProxy).
    void proxyVideo(const ScreenRequest& req, ScreenReply& res)
    {
        pictures.watched(ScreenWatcher::PlaysVideo);
        video.show(pictures.status().video.address);
        video.serve(req.path.substr(7), res);
    }

    // The whole picture; or, for a browser that says which picture of this
    // run it shows (after=SEQ, run=NAME), only the part changed since, where
    // it lies (X-Qiro-Part: x,y,w,h in pixels) when this picture knows that
    // one. X-Qiro-Run names the run that drew it.
    void picture(ScreenWhich which, const ScreenRequest& req, ScreenReply& res)
    {
        pictures.watched(watcherOf(req));
        ScreenStatus st = pictures.status();
        const ScreenPicture& p = which == ScreenWhich::Main ? st.main : st.external;
        if (!p.seq || !p.shot)
            return refuse(res, 404, "no picture yet");
        const ScreenShot& shot = *p.shot;
        const PixelRect whole{0, 0, shot.width(), shot.height()};
        // What takes in the clear video goes as PNG, the rest as JPEG.
        auto encoded = [&](const PixelRect& r) {
            bool clear = shot.clearIn(r);
            res.contentType = clear ? "image/png" : "image/jpeg";
            return clear ? shot.pngOf(r) : r == whole ? shot.jpeg() : shot.jpegOf(r);
        };
        std::shared_ptr<const std::string> bytes;
        uint64_t after = afterParam(req);
        PixelRect part;
        if (after && namesRun(req, pictures.run()) && shot.changedSince(after, &part)) {
            // Parts in whole JPEG blocks (16 pixels with halved colour);
            // a part nearly as large as the picture is sent whole.
            part = part.aligned(16, shot.width(), shot.height());
            if (part.area() * 4 < (int64_t)shot.width() * shot.height() * 3) {
                bytes = encoded(part);
                if (bytes && !bytes->empty())
                    res.set("X-Qiro-Part", std::to_string(part.x) + "," + std::to_string(part.y) + "," +
                                               std::to_string(part.width) + "," + std::to_string(part.height));
            }
        }
        if (!bytes || bytes->empty())
            bytes = encoded(whole);
        if (!bytes || bytes->empty())
            return refuse(res, 500, "the picture could not be encoded");
        res.set("X-Qiro-Run", pictures.run());
        res.set("X-Qiro-Seq", std::to_string(p.seq));
        res.set("X-Qiro-Width", number(p.points.width));
        res.set("X-Qiro-Height", number(p.points.height));
        res.status = 200;
        res.shared = bytes;
    }

    void takeInput(const ScreenRequest& req, ScreenReply& res)
    {
        std::string type = req.header("content-type");
        if (type.rfind("application/json", 0) != 0)
            return refuse(res, 415, "input is a JSON batch");
        std::vector<ScreenEvent> events;
        std::string error;
        if (!parseScreenEvents(req.body, &events, &error))
            return refuse(res, 400, error);
        pictures.watched();
        // The page sends one batch at a time: posted in order, applied in order.
        fnd::RunLoop::main().post(
            [this, events = std::move(events)] {
                for (const ScreenEvent& e : events)
                    input.apply(e);
            },
            this);
        res.status = 204;
    }
};

ScreenServer::ScreenServer(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

ScreenServer::~ScreenServer()
{
    stop();
}

bool ScreenServer::start(std::string* error)
{
    Impl& m = *m_impl;
    if (m.server)
        return true;
    std::string why;
    if (!parseScreenEndpoint(m.options.address, &m.endpoint, &why)) {
        *error = "screen address: " + why;
        return false;
    }
    if (!m.clients.parse(m.options.remoteClients, &why)) {
        *error = std::string(kSettingScreenRemoteClients) + ": " + why;
        return false;
    }
    if (!isLoopbackAddress(m.endpoint.host) && !m.clients.servesRemote()) {
        *error = "screen address " + m.endpoint.host + " is not a loopback address; name the browsers to serve in " +
                 kSettingScreenRemoteClients;
        return false;
    }
    ScreenHttpServer::Options http = m.options.http;
    http.workers = std::max(2, m.options.threads);
    m.server = std::make_unique<ScreenHttpServer>(
        http, [&m](const ScreenRequest& req, ScreenReply& res) { m.handle(req, res); });
    if (!m.server->start(m.endpoint.host, m.endpoint.port, &why)) {
        *error = "cannot listen on " + m.options.address + " (" + why + ")";
        m.server.reset();
        return false;
    }
    m.port = m.server->port();
    return true;
}

void ScreenServer::stop()
{
    Impl& m = *m_impl;
    if (!m.server)
        return;
    // Waiting browsers are let go first: the server's threads end only when
    // their requests have.
    m.pictures.close();
    m.server->stop();
    m.server.reset();
    fnd::RunLoop::main().cancelTarget(m_impl.get());
}

bool ScreenServer::isRunning() const
{
    return m_impl->server != nullptr;
}

std::string ScreenServer::url() const
{
    const Impl& m = *m_impl;
    if (!m.server)
        return "";
    bool v6 = m.endpoint.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + m.endpoint.host + "]" : m.endpoint.host) + ":" + std::to_string(m.port) + "/";
}

int ScreenServer::port() const
{
    return m_impl->port;
}

ScreenPictures& ScreenServer::pictures()
{
    return m_impl->pictures;
}

ScreenInput& ScreenServer::input()
{
    return m_impl->input;
}

uint64_t ScreenServer::refusedCount() const
{
    return m_impl->refused.load();
}

int ScreenServer::openConnections() const
{
    return m_impl->server ? m_impl->server->openConnections() : 0;
}

uint64_t ScreenServer::evictedCount() const
{
    return m_impl->server ? m_impl->server->evictedCount() : 0;
}

uint64_t ScreenServer::timedOutCount() const
{
    return m_impl->server ? m_impl->server->timedOutCount() : 0;
}

} // namespace ui
