#include "ScreenServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "ScreenAccess.h"
#include "ScreenEvents.h"
#include "ScreenInput.h"
#include "ScreenPage.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"

namespace ui {

namespace {

using json = nlohmann::json;

constexpr size_t kMaxBody = 64 * 1024;

// Whole numbers without a fraction ("320", not "320.0").
std::string number(double v)
{
    return v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string((long long)v) : json(v).dump();
}

json pictureJson(const ScreenPicture& p)
{
    return json{{"seq", p.seq}, {"width", p.points.width}, {"height", p.points.height}};
}

std::string statusJson(const ScreenStatus& s)
{
    json ext = pictureJson(s.external);
    ext["connected"] = s.externalConnected;
    json j{{"version", s.version},     {"main", pictureJson(s.main)}, {"external", ext},
           {"background", s.background}, {"turns", s.turns},          {"typing", s.typing}};
    return j.dump();
}

void refuse(httplib::Response& res, int status, const std::string& why)
{
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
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
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int port = 0;
    std::atomic<bool> listenerEnded{false};
    std::atomic<int> waiters{0};
    std::atomic<uint64_t> refused{0};

    // Sender, host and origin; a refused request is answered here.
    bool admit(const httplib::Request& req, httplib::Response& res)
    {
        if (!clients.allows(req.remote_addr)) {
            refused++;
            refuse(res, 403, "this screen serves loopback only");
            return false;
        }
        if (!screenHostAccepted(req.get_header_value("Host"), port)) {
            refused++;
            refuse(res, 421, "ask for this screen by its address");
            return false;
        }
        if (!screenOriginAccepted(req.get_header_value("Origin"), req.get_header_value("Host"))) {
            refused++;
            refuse(res, 403, "only the screen's own page may send");
            return false;
        }
        return true;
    }

    void routes()
    {
        httplib::Server& s = *server;
        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("X-Frame-Options", "DENY");
            res.set_header("Referrer-Policy", "no-referrer");
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
                           "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        });
        auto page = [](const httplib::Request& req, httplib::Response& res) {
            const ScreenPageFile* f = findScreenPageFile(req.path);
            if (!f)
                return refuse(res, 404, "no such file");
            res.set_content(f->body.data(), f->body.size(), f->contentType);
        };
        s.Get("/", page);
        s.Get("/index.html", page);
        s.Get("/screen.js", page);
        s.Get("/screen.css", page);
        s.Get("/state", [this](const httplib::Request& req, httplib::Response& res) { state(req, res); });
        s.Get("/picture/main", [this](const httplib::Request&, httplib::Response& res) {
            picture(ScreenWhich::Main, res);
        });
        s.Get("/picture/external", [this](const httplib::Request&, httplib::Response& res) {
            picture(ScreenWhich::External, res);
        });
        s.Post("/input", [this](const httplib::Request& req, httplib::Response& res) { takeInput(req, res); });
    }

    void state(const httplib::Request& req, httplib::Response& res)
    {
        uint64_t after = 0;
        std::string a = req.get_param_value("after");
        if (!a.empty() && a.size() <= 19 && a.find_first_not_of("0123456789") == std::string::npos)
            after = std::stoull(a);
        pictures.watched();
        // Waits hold a thread each; a few are kept free for input.
        double wait = options.waitSeconds;
        if (++waiters > std::max(1, options.threads - 3))
            wait = 0;
        ScreenStatus st = pictures.waitStatus(after, wait);
        waiters--;
        res.set_content(statusJson(st), "application/json");
    }

    void picture(ScreenWhich which, httplib::Response& res)
    {
        pictures.watched();
        ScreenStatus st = pictures.status();
        const ScreenPicture& p = which == ScreenWhich::Main ? st.main : st.external;
        if (!p.seq || !p.jpeg)
            return refuse(res, 404, "no picture yet");
        res.set_header("X-Qiro-Seq", std::to_string(p.seq));
        res.set_header("X-Qiro-Width", number(p.points.width));
        res.set_header("X-Qiro-Height", number(p.points.height));
        auto jpeg = p.jpeg;
        res.set_content(jpeg->data(), jpeg->size(), "image/jpeg");
    }

    void takeInput(const httplib::Request& req, httplib::Response& res)
    {
        std::string type = req.get_header_value("Content-Type");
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
    m.server = std::make_unique<httplib::Server>();
    httplib::Server& s = *m.server;
    int threads = std::max(2, m.options.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool((size_t)threads); };
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100000);
    // Idle connections let their threads go soon.
    s.set_keep_alive_timeout(5);
    s.set_read_timeout(10);
    s.set_write_timeout(10);
    s.set_payload_max_length(kMaxBody);
    // The address may be taken again at once after a stop, but never shared
    // with another listener.
    s.set_socket_options([](int sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    m.routes();
    if (m.endpoint.port == 0) {
        m.port = s.bind_to_any_port(m.endpoint.host);
    } else {
        m.port = s.bind_to_port(m.endpoint.host, m.endpoint.port) ? m.endpoint.port : -1;
    }
    if (m.port <= 0) {
        *error = "cannot listen on " + m.options.address;
        m.server.reset();
        m.port = 0;
        return false;
    }
    m.listenerEnded = false;
    m.listener = std::thread([&m, &s] {
        s.listen_after_bind();
        m.listenerEnded = true;
    });
    // stop() closes the socket only once the loop runs.
    while (!s.is_running() && !m.listenerEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    if (m.listener.joinable())
        m.listener.join();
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

} // namespace ui
