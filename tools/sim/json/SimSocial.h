#pragma once
// The two open platforms the application signs in to with its own clients,
// on the JSON service's port:
//
// QQ Connect (the QZone sign-in, implicit grant):
//   GET  /oauth2.0/m_authorize?client_id&response_type=token&redirect_uri
//        &display=mobile&scope=add_share&state  a page with the links
//        "approve" (302 to <redirect>#access_token=T&expires_in=7776000
//        &state=S), "cancel" (an address holding usercancel=1) and
//        "elsewhere" (a page on another host whose address holds
//        access_token=x). The redirect arrives encoded twice and is decoded
//        until it is an address.
//   GET  /oauth2.0/me?access_token&client_id  callback( {"client_id",
//        "openid"} ); for a token it gave.
// Tencent Weibo (authorization code):
//   GET  /cgi-bin/oauth2/authorize?client_id&response_type=code
//        &redirect_uri&state  a page with "approve" (302 to
//        <redirect>?code=C&openid=O&openkey=K&state=S) and "deny" (302 to
//        <redirect>?error=access_denied&error_code=21330&...).
//   POST /cgi-bin/oauth2/access_token (form body: client_id, client_secret,
//        grant_type, redirect_uri, code)  access_token=AT&expires_in=604800
//        &refresh_token=RT&openid=OID; a secret or code in the address is
//        refused.
//   POST /api/t/add_multi (form or multipart, with the common parameters
//        and "content")  {"ret":0,"errcode":0,"data":{"id"}}; a token it did
//        not give: {"ret":3,"errcode":36}.
//
// Modes (POST /_sim/social {"qq": MODE, "tweibo": MODE}) make the odd
// answers the clients must survive; see kQQModes and kTweiboModes in
// SimSocial.cpp. Every table a client can grow is bounded. Thread-safe.
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace simjson {

class CSimSocial {
public:
    CSimSocial();
    ~CSimSocial();
    CSimSocial(const CSimSocial&) = delete;
    CSimSocial& operator=(const CSimSocial&) = delete;

    // Answers one of the routes above; false for any other path.
    bool Serve(const httplib::Request& req, httplib::Response& res, const std::string& base);
    // "qq" or "tweibo"; false for an unknown platform or mode.
    bool SetMode(const std::string& platform, const std::string& mode);
    // Forgets every token given (later calls with them are refused).
    void Revoke();
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace simjson
