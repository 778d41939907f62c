#pragma once
// The service kits' side of the simulator, on the JSON service's port: the
// ad server, the analytics collector, the app-promotion wall, the share
// services (WeChat, QZone), the Sina Weibo sign-in (authorization page,
// approval, token exchange) and API, the SMS gateway, the open platforms
// of the application's own sign-in clients (SimSocial.h) and the passport
// (SimPassport.h). Requests reach
// it after the request log, faults and canned replies, like every route.
// Tests steer it under /_sim/ (see SimJson.cpp). Thread-safe.
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace simjson {

class CSimServices {
public:
    CSimServices();
    ~CSimServices();
    CSimServices(const CSimServices&) = delete;
    CSimServices& operator=(const CSimServices&) = delete;

    // Answers a service route; false for any other path. base: this
    // service's own address ("http://HOST:PORT").
    bool Serve(const httplib::Request& req, httplib::Response& res, const std::string& base);
    // Registers the control routes /_sim/ads, /_sim/appwall, /_sim/social
    // and /_sim/passport.
    void Control(httplib::Server& server);
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace simjson
