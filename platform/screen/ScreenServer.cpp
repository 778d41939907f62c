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

std::string statusJson(const ScreenStatus& s, const std::string& run)
{
    json ext = pictureJson(s.external);
    ext["connected"] = s.externalConnected;
    json j{{"run", run},         {"version", s.version}, {"main", pictureJson(s.main)},
           {"external", ext},    {"background", s.background}, {"turns", s.turns},
           {"typing", s.typing}};
    return j.dump();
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
            "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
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
            if (isPagePath(p) || p == "/screen.js" || p == "/screen.css")
                return page(req, res);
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
        pictures.watched();
        // Waits hold a thread each; a few are kept free for input.
        double wait = options.waitSeconds;
        if (++waiters > std::max(1, options.threads - 3))
            wait = 0;
        // Another run's version, or one this run has not reached, is
        // answered at once: the page shows something this run never drew.
        std::string named = req.param("run");
        if ((!named.empty() && named != pictures.run()) || after > pictures.status().version)
            wait = 0;
        ScreenStatus st = pictures.waitStatus(after, wait);
        waiters--;
        res.setText(200, statusJson(st, pictures.run()), "application/json");
    }

    // The whole picture; or, for a browser that says which picture of this
    // run it shows (after=SEQ, run=NAME), only the part changed since, where
    // it lies (X-Qiro-Part: x,y,w,h in pixels) when this picture knows that
    // one. X-Qiro-Run names the run that drew it.
    void picture(ScreenWhich which, const ScreenRequest& req, ScreenReply& res)
    {
        pictures.watched();
        ScreenStatus st = pictures.status();
        const ScreenPicture& p = which == ScreenWhich::Main ? st.main : st.external;
        if (!p.seq || !p.shot)
            return refuse(res, 404, "no picture yet");
        std::shared_ptr<const std::string> jpeg;
        uint64_t after = afterParam(req);
        PixelRect part;
        if (after && namesRun(req, pictures.run()) && p.shot->changedSince(after, &part)) {
            // Parts in whole JPEG blocks (16 pixels with halved colour);
            // a part nearly as large as the picture is sent whole.
            part = part.aligned(16, p.shot->width(), p.shot->height());
            if (part.area() * 4 < (int64_t)p.shot->width() * p.shot->height() * 3) {
                jpeg = p.shot->jpegOf(part);
                if (jpeg && !jpeg->empty())
                    res.set("X-Qiro-Part", std::to_string(part.x) + "," + std::to_string(part.y) + "," +
                                               std::to_string(part.width) + "," + std::to_string(part.height));
            }
        }
        if (!jpeg || jpeg->empty())
            jpeg = p.shot->jpeg();
        if (!jpeg || jpeg->empty())
            return refuse(res, 500, "the picture could not be encoded");
        res.set("X-Qiro-Run", pictures.run());
        res.set("X-Qiro-Seq", std::to_string(p.seq));
        res.set("X-Qiro-Width", number(p.points.width));
        res.set("X-Qiro-Height", number(p.points.height));
        res.status = 200;
        res.contentType = "image/jpeg";
        res.shared = jpeg;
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
