/*
 * Plays the account service: sign-in, user information, captcha, SMS codes and two ways to
 * register, all held in memory. Serve routes a GET request to an Impl method, which takes the
 * lock, lets a forced mode from Control answer first, and otherwise applies the normal rules.
 * Cookies link the steps: Captcha sets JSESSIONID, which SmsCode and EmailRegister check, and
 * Login sets verifycode, which Info checks. PhoneRegister needs a code that SmsCode made before.
 * Control also lets a test read the newest captcha and a number's SMS code.
 */
#include "SimPassport.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "SimReply.h"

namespace simjson {

namespace {

using nlohmann::json;

// Limits for the tables below; beyond them the oldest entry is dropped, so a long run does not
// grow without end.
constexpr size_t kMaxSessions = 1000;
constexpr size_t kMaxAccounts = 1000;
constexpr size_t kMaxNumbers = 1000;
// Login compares the whole User-Agent header with this text, and any difference brings the 109
// answer.
constexpr const char* kClientAgent = "ZFIZ_CQU_GCDLWO_ospn_fkvekh";

// Forced answers, by route (anything else: "normal", the service's rules).
// login: e103 e104 e105 e108 e109 no_errtype errtype_text msg_number errmsg_number array number html
// status500
// info: no_content null_nickname html
// sms: sendfailure empty spaced whatever
// phonereg: error timeout other empty status500
// register: e101_text e101_key e101_number nonjson
const std::map<std::string, std::vector<std::string>> kModes = {
    {"login", {"normal", "e103", "e104", "e105", "e108", "e109", "no_errtype", "errtype_text", "msg_number",
               "errmsg_number", "array", "number", "html", "status500"}},
    {"info", {"normal", "no_content", "null_nickname", "html"}},
    {"sms", {"normal", "sendfailure", "empty", "spaced", "whatever"}},
    {"phonereg", {"normal", "error", "timeout", "other", "empty", "status500"}},
    {"register", {"normal", "e101_text", "e101_key", "e101_number", "nonjson"}},
};

// Login hands out id as "user_seq_id", and Info expects it back as "userid". Accounts made by
// registering start with an empty nickname.
struct stAccount {
    std::string password;
    std::string nickname;
    long id = 0;
};

// count is the number of codes sent to this mobile number, and 0 means sentAt holds no real time
// yet.
struct stSms {
    std::string code;
    time_t sentAt = 0;
    int count = 0;
};

// A map that holds at most max entries. order lists the keys as they were first added, each once,
// and must hold the same keys as map; max must be at least 1, or a new key would be dropped at
// once.
template <class V>
struct stTable {
    std::map<std::string, V> map;
    std::deque<std::string> order;
    size_t max;
    explicit stTable(size_t m) : max(m) {}
    V& operator[](const std::string& k)
    {
        // Only a new key joins the queue, so writing to an old one does not renew its place. With
        // max 1000, the 1001st key pushes out the first.
        if (!map.count(k)) {
            order.push_back(k);
            while (order.size() > max) {
                map.erase(order.front());
                order.pop_front();
            }
        }
        return map[k];
    }
    // Unlike operator[], this adds nothing and gives null for an unknown key. The pointer holds
    // only until that entry is dropped, so callers use it under the lock.
    const V* Find(const std::string& k) const
    {
        auto it = map.find(k);
        return it == map.end() ? nullptr : &it->second;
    }
    void Clear()
    {
        map.clear();
        order.clear();
    }
};

// The value of one cookie of the request's Cookie header, "" when absent.
std::string CookieValue(const httplib::Request& req, const std::string& name)
{
    std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        std::string pair = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        // Comparing the "=" as well keeps a cookie whose name merely starts the same from
        // matching: "verifycode2=x" is not "verifycode". The first match wins.
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return pair.substr(name.size() + 1);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return "";
}

// --- the captcha picture: four digits in a 5 x 7 font, a grey PNG.

const char* const kGlyphs[10][7] = {
    {"01110", "10001", "10011", "10101", "11001", "10001", "01110"},
    {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
    {"01110", "10001", "00001", "00010", "00100", "01000", "11111"},
    {"11111", "00010", "00100", "00010", "00001", "10001", "01110"},
    {"00010", "00110", "01010", "10010", "11111", "00010", "00010"},
    {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
    {"00110", "01000", "10000", "11110", "10001", "10001", "01110"},
    {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
    {"01110", "10001", "10001", "01110", "10001", "10001", "01110"},
    {"01110", "10001", "10001", "01111", "00001", "00010", "01100"},
};

// Writes one PNG chunk: length, type, data, checksum, with the numbers in big-endian order. The
// length counts the data alone, while the checksum covers type and data, which is why body joins
// the two. type must have four characters.
void PutChunk(std::string* png, const char* type, const std::string& data)
{
    auto be32 = [png](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            png->push_back((char)((v >> s) & 0xff));
    };
    be32((uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    png->append(body);
    be32((uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
}

// digits may hold only '0' to '9', since each character indexes kGlyphs directly.
std::string CaptchaPng(const std::string& digits)
{
    const int scale = 3, margin = 4, gap = 3;
    // Four digits give 2 * 4 + 4 * 15 + 3 * 3 = 77 pixels across and 8 + 21 = 29 down, so raw
    // takes 29 rows of 78 bytes, the filter byte included.
    const int w = 2 * margin + (int)digits.size() * 5 * scale + ((int)digits.size() - 1) * gap;
    const int h = 2 * margin + 7 * scale;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < w; ++x) {
            unsigned char v = 235;
            // Maps a pixel back to its glyph cell. A cell is 18 wide, 15 of glyph and 3 of gap: x
            // = 25 gives gx 21, so digit 1, column 1. gy alone cannot tell the top margin, because
            // (3 - 4) / 3 rounds to 0, hence the test on y.
            int gx = x - margin, gy = (y - margin) / scale;
            if (gx >= 0 && y >= margin && gy < 7) {
                int cell = 5 * scale + gap, d = gx / cell, col = (gx % cell) / scale;
                if (d < (int)digits.size() && gx % cell < 5 * scale && kGlyphs[digits[d] - '0'][gy][col] == '1')
                    v = 40;
            }
            raw.push_back((char)v);
        }
    }
    // compressBound gives the largest size the result can need; compress2 then sets size to the
    // real one, and the string is cut to it.
    uLongf size = compressBound((uLong)raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              (uLong)raw.size(), 9);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    for (int v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back((char)((v >> s) & 0xff));
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    PutChunk(&png, "IHDR", ihdr);
    PutChunk(&png, "IDAT", packed);
    PutChunk(&png, "IEND", "");
    return png;
}

} // namespace

// One lock guards all the fields. The request methods take it themselves, while Mode, Digits,
// Token and CaptchaMatches expect it to be held already; std::mutex is not recursive, so locking
// in them as well would hang.
struct CSimPassport::Impl {
    std::mutex lock;
    std::mt19937_64 rng{std::random_device{}()};
    std::map<std::string, std::string> modes;
    stTable<stAccount> accounts{kMaxAccounts};
    stTable<std::string> captchas{kMaxSessions}; // JSESSIONID -> text
    stTable<std::string> signIns{kMaxSessions};  // verifycode -> account
    stTable<stSms> sms{kMaxNumbers};             // mobile -> code
    stTable<int> fromAddress{kMaxNumbers};       // client address -> SMS requests
    std::string newestCaptcha;
    // Reset leaves this running, so accounts made after it get ids not handed out before.
    long nextId = 20001;

    Impl() { Seed(); }

    // Runs at construction and again after Reset has cleared the tables, so the account "viewer"
    // is there at the start of each test.
    void Seed()
    {
        accounts["viewer"] = stAccount{"secret123", "小明", 12345};
    }

    std::string Mode(const std::string& route)
    {
        auto it = modes.find(route);
        return it == modes.end() ? "normal" : it->second;
    }

    // Kept as text because a code may begin with zeros, such as "0042".
    std::string Digits(int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out.push_back((char)('0' + rng() % 10));
        return out;
    }

    // Two 64-bit numbers make 32 hex digits, which fit the buffer with their end mark.
    std::string Token()
    {
        char buf[40];
        snprintf(buf, sizeof(buf), "%016llx%016llx", (unsigned long long)rng(), (unsigned long long)rng());
        return buf;
    }

    void Login(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::lock_guard<std::mutex> g(lock);
        std::string mode = Mode("login");
        // A request without a Referer or with another User-Agent is answered with 109, even when a
        // test has forced another mode.
        if (req.get_header_value("Referer").empty() || req.get_header_value("User-Agent") != kClientAgent)
            mode = "e109";
        if (mode == "e103" || mode == "e109")
            return ReplyJson(res, 200, json{{"errType", mode == "e103" ? 103 : 109}, {"msg", "用户名或密码错误"}});
        // The number comes from the mode's own name: "e104" without its first letter is 104.
        if (mode == "e104" || mode == "e105" || mode == "e108")
            return ReplyJson(res, 200, json{{"errType", std::stoi(mode.substr(1))}, {"errMsg", "账号已被锁定"}});
        // A message that is no text.
        if (mode == "msg_number")
            return ReplyJson(res, 200, json{{"errType", 103}, {"msg", 103}});
        if (mode == "errmsg_number")
            return ReplyJson(res, 200, json{{"errType", 104}, {"errMsg", 104}});
        if (mode == "array")
            return ReplyJson(res, 200, json::array());
        if (mode == "number")
            return ReplyJson(res, 200, 42);
        if (mode == "html")
            return ReplyHtml(res, 200, "<html><body>login page</body></html>");
        if (mode == "status500")
            return ReplyJson(res, 500, json{{"errType", 103}, {"msg", "服务器繁忙"}});
        std::string name = FirstValue(q, "username");
        const stAccount* a = accounts.Find(name);
        if (!a)
            return ReplyJson(res, 200, json{{"errType", 104}, {"errMsg", "用户不存在"}});
        if (a->password != FirstValue(q, "password"))
            return ReplyJson(res, 200, json{{"errType", 103}, {"msg", "用户名或密码错误"}});
        // The cookie stands for the account's name, not the account itself, so Info looks the
        // account up afresh and sees one replaced since.
        std::string session = Token();
        signIns[session] = name;
        res.set_header("Set-Cookie", "verifycode=" + session + "; Path=/");
        // The modes "no_errtype" and "errtype_text" change only a successful answer; the name and
        // password are still checked and the cookie is still set.
        json reply{{"errType", 0}, {"user_seq_id", a->id}};
        if (mode == "no_errtype")
            reply.erase("errType");
        else if (mode == "errtype_text")
            reply["errType"] = "0";
        ReplyJson(res, 200, reply);
    }

    void Info(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::lock_guard<std::mutex> g(lock);
        std::string mode = Mode("info");
        if (mode == "html")
            return ReplyHtml(res, 200, "<html><body>who?</body></html>");
        // Two lookups, from cookie to name and from name to account; either can come back empty
        // once its entry has been dropped. The id is compared as text, so "012345" does not match
        // 12345.
        const std::string* name = signIns.Find(CookieValue(req, "verifycode"));
        const stAccount* a = name ? accounts.Find(*name) : nullptr;
        if (!a || std::to_string(a->id) != FirstValue(q, "userid"))
            return ReplyJson(res, 200, json{{"errType", 1}});
        if (mode == "no_content")
            return ReplyJson(res, 200, json{{"errType", 0}});
        if (mode == "null_nickname")
            return ReplyJson(res, 200, json{{"content", {{"nickname", nullptr}}}});
        ReplyJson(res, 200, json{{"content", {{"nickname", a->nickname}}}});
    }

    void Captcha(httplib::Response& res)
    {
        std::lock_guard<std::mutex> g(lock);
        std::string session = Token();
        std::string text = Digits(4);
        captchas[session] = text;
        newestCaptcha = text;
        // The path limits the cookie to addresses under /user, where the routes that check the
        // captcha lie.
        res.set_header("Set-Cookie", "JSESSIONID=" + session + "; Path=/user");
        res.status = 200;
        res.set_content(CaptchaPng(text), "image/png");
    }

    // Without a known session or with nothing typed there is no match.
    bool CaptchaMatches(const httplib::Request& req, const std::string& typed)
    {
        const std::string* text = captchas.Find(CookieValue(req, "JSESSIONID"));
        return text && !typed.empty() && *text == typed;
    }

    void SmsCode(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::lock_guard<std::mutex> g(lock);
        std::string mode = Mode("sms");
        if (mode != "normal") {
            // Control accepts only modes listed in kModes, so each one that gets here must have an
            // entry, or at would throw. "spaced" and "whatever" are answers the normal rules do
            // not give.
            const std::map<std::string, std::string> forced = {
                {"sendfailure", "sendfailure"}, {"empty", ""}, {"spaced", "su cc ess"}, {"whatever", "whatever"}};
            return ReplyText(res, 200, forced.at(mode));
        }
        std::string mobile = FirstValue(q, "mobile");
        if (!CaptchaMatches(req, FirstValue(q, "verificationCode")))
            return ReplyText(res, 200, "mobilecodeerror");
        if (accounts.Find(mobile))
            return ReplyText(res, 200, "registered");
        // Counts requests that passed the checks above, even if the number's own limits then
        // refuse them. The first five from an address go on; the sixth gets "ipsendagain".
        int& fromHere = fromAddress[req.remote_addr];
        if (++fromHere > 5)
            return ReplyText(res, 200, "ipsendagain");
        stSms& s = sms[mobile];
        time_t now = time(nullptr);
        // A code sent at second 0 blocks a new one up to second 119. The wait is tested before the
        // total, so a fourth request made too soon gets "sendagain", and a later one
        // "mobileoften".
        if (s.count > 0 && now - s.sentAt < 120)
            return ReplyText(res, 200, "sendagain");
        if (s.count >= 3)
            return ReplyText(res, 200, "mobileoften");
        s.code = Digits(6);
        s.sentAt = now;
        s.count++;
        ReplyText(res, 200, "success");
    }

    void PhoneRegister(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::lock_guard<std::mutex> g(lock);
        std::string mode = Mode("phonereg");
        if (mode == "status500")
            return ReplyHtml(res, 500, "<html><body>internal error</body></html>");
        if (mode != "normal") {
            const std::map<std::string, std::string> forced = {
                {"error", "error"}, {"timeout", "timeout"}, {"other", "unexpected"}, {"empty", ""}};
            return ReplyText(res, 200, forced.at(mode));
        }
        std::string mobile = FirstValue(q, "mobile"), password = FirstValue(q, "passWd");
        if (mobile.empty())
            return ReplyText(res, 200, "mobilenull");
        if (password.empty())
            return ReplyText(res, 200, "passwordnull");
        if (accounts.Find(mobile))
            return ReplyText(res, 200, "registered");
        // The code is compared before its age, so a wrong one gives "error" even when it is old. A
        // right one works up to 600 seconds after sending, and "timeout" follows from 601.
        const stSms* s = sms.Find(mobile);
        if (!s || s->code.empty() || s->code != FirstValue(q, "verfiCode"))
            return ReplyText(res, 200, "error");
        if (time(nullptr) - s->sentAt > 600)
            return ReplyText(res, 200, "timeout");
        // The number becomes the account's name, so Login finds it under "username". Accounts
        // registered by mail share the table, keyed by address.
        accounts[mobile] = stAccount{password, "", nextId++};
        ReplyText(res, 200, "success");
    }

    // Answers here carry "errtype" in small letters, while Login and Info write "errType". The
    // captcha is checked before the address, so a wrong one gives 102 even for an address already
    // registered.
    void EmailRegister(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::lock_guard<std::mutex> g(lock);
        std::string mode = Mode("register");
        if (mode == "nonjson")
            return ReplyHtml(res, 200, "<html><body>registration</body></html>");
        if (mode == "e101_text")
            return ReplyJson(res, 200, json{{"errtype", 101}, {"msg", "邮箱格式不正确"}});
        if (mode == "e101_key")
            return ReplyJson(res, 200, json{{"errtype", 101}, {"msg", "account_manage_reg_failed_hit"}});
        if (mode == "e101_number")
            return ReplyJson(res, 200, json{{"errtype", 101}, {"msg", 101}});
        std::string address = FirstValue(q, "mailAdd");
        if (!CaptchaMatches(req, FirstValue(q, "verificationCode")))
            return ReplyJson(res, 200, json{{"errtype", 102}, {"msg", "验证码错误"}});
        if (accounts.Find(address))
            return ReplyJson(res, 200, json{{"errtype", 100}, {"msg", "邮箱已被注册"}});
        accounts[address] = stAccount{FirstValue(q, "passWd"), "", nextId++};
        ReplyJson(res, 200, json{{"errtype", 0}});
    }
};

CSimPassport::CSimPassport() : m_impl(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
CSimPassport::~CSimPassport() = default;

// Returns false, with res untouched, for other methods and paths, so the caller can still answer
// them.
bool CSimPassport::Serve(const httplib::Request& req, httplib::Response& res)
{
    Impl& s = *m_impl;
    const std::string& p = req.path;
    if (req.method != "GET")
        return false;
    if (p == "/user/login")
        s.Login(req, res);
    else if (p == "/user/info")
        s.Info(req, res);
    else if (p == "/user/logout")
        ReplyJson(res, 200, json{{"errType", 0}});
    else if (p == "/user/verifycode.png")
        s.Captcha(res);
    else if (p == "/user/smscode")
        s.SmsCode(req, res);
    else if (p == "/user/phonereg")
        s.PhoneRegister(req, res);
    else if (p == "/user/register")
        s.EmailRegister(req, res);
    else
        return false;
    return true;
}

// The lock is held throughout, so no request sees the tables half cleared or without the seeded
// account.
void CSimPassport::Reset()
{
    Impl& s = *m_impl;
    std::lock_guard<std::mutex> g(s.lock);
    s.modes.clear();
    s.accounts.Clear();
    s.captchas.Clear();
    s.signIns.Clear();
    s.sms.Clear();
    s.fromAddress.Clear();
    s.newestCaptcha.clear();
    s.Seed();
}

// The handlers keep a plain pointer to the Impl, so this object must live as long as the server
// can still call them.
void CSimPassport::Control(httplib::Server& server)
{
    Impl* s = m_impl.get();
    server.Post("/_sim/passport", [s](const httplib::Request& req, httplib::Response& res) {
        // With exceptions off, malformed text gives a discarded value, which is no object either
        // and so gets the same 400.
        json j = json::parse(req.body, nullptr, false);
        if (!j.is_object())
            return ReplyJson(res, 400, json{{"error", "the body must be a JSON object"}});
        std::lock_guard<std::mutex> g(s->lock);
        for (const auto& [route, modes] : kModes) {
            if (!j.contains(route))
                continue;
            // A value that is no string becomes "", which no route lists, so it is refused like an
            // unknown mode. Sending "normal" ends a forced answer.
            std::string m = j[route].is_string() ? j[route].get<std::string>() : "";
            if (std::find(modes.begin(), modes.end(), m) == modes.end())
                return ReplyJson(res, 400, json{{"error", "unknown " + route + " mode"}});
            s->modes[route] = m;
        }
        if (j.contains("user")) {
            const json& u = j["user"];
            if (!u.is_object() || !u.contains("name") || !u["name"].is_string() || !u.contains("password") ||
                !u["password"].is_string())
                return ReplyJson(res, 400, json{{"error", "\"user\" needs a name and a password"}});
            // An existing name gets a new password, nickname and id, so Info no longer accepts the
            // earlier id for it.
            s->accounts[u["name"].get<std::string>()] =
                stAccount{u["password"], u.value("nickname", std::string()), s->nextId++};
        }
        ReplyJson(res, 200, json{{"ok", true}});
    });
    server.Get("/_sim/passport/captcha", [s](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(s->lock);
        ReplyJson(res, 200, json{{"text", s->newestCaptcha}});
    });
    server.Get("/_sim/passport/sms", [s](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(s->lock);
        // A number that has no code yet gives an empty text, not an error.
        const stSms* m = s->sms.Find(req.get_param_value("mobile"));
        ReplyJson(res, 200, json{{"code", m ? m->code : ""}});
    });
}

} // namespace simjson
