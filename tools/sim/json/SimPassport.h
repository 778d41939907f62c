#pragma once
// The service's passport on the JSON service's port, with state: accounts,
// captcha sessions (cookie JSESSIONID, path /user), sign-in sessions
// (cookie "verifycode"), SMS codes per mobile number.
//
//   GET /user/login?v=1&username&password&service=client_transaction&from
//       {"errType":0,"user_seq_id":N} and Set-Cookie verifycode=...; a
//       wrong password {"errType":103,"msg"}, an unknown user
//       {"errType":104,"errMsg"}; without the client's Referer and
//       User-Agent {"errType":109,"msg"}.
//   GET /user/info?client&method=user.getNickName&userid  with the sign-in's
//       cookie {"content":{"nickname"}}; without it {"errType":1}.
//   GET /user/logout?service&from  {"errType":0}.
//   GET /user/verifycode.png  a picture of four digits and a new captcha
//       session (Set-Cookie JSESSIONID).
//   GET /user/smscode?method=getRequestVerifiCodeM&mobile&verfiCodeType=1
//       &verificationCode&addons  with the captcha's session: "success" (a
//       code is kept for the number), "registered", "mobilecodeerror",
//       "ipsendagain" (the 6th from one address), "sendagain" (again within
//       120 s), "mobileoften" (the 4th for one number).
//   GET /user/phonereg?method=saveMobileRegisterM&mobile&verfiCode&passWd
//       &verfiCodeType=1&addons  "success" (an account made), "registered",
//       "error" (wrong code), "mobilenull", "passwordnull", "timeout".
//   GET /user/register?mailAdd&passWd&verificationCode&addons  with the
//       captcha's session: {"errtype":0}, 100 (address taken), 102 (wrong
//       captcha).
//
// Control (JSON): POST /_sim/passport {"login"|"info"|"sms"|"phonereg"|
// "register": MODE, "user": {"name", "password", "nickname"}} (see the
// modes in SimPassport.cpp); GET /_sim/passport/captcha (the text of the
// newest captcha) and /_sim/passport/sms?mobile=M (the code sent there).
// An account "viewer" / "secret123" (nickname 小明, id 12345) exists from
// the start. Every table is bounded. Thread-safe.
#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace simjson {

class CSimPassport {
public:
    CSimPassport();
    ~CSimPassport();
    CSimPassport(const CSimPassport&) = delete;
    CSimPassport& operator=(const CSimPassport&) = delete;

    // Answers a passport route; false for any other path.
    bool Serve(const httplib::Request& req, httplib::Response& res);
    // Registers /_sim/passport.
    void Control(httplib::Server& server);
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace simjson
