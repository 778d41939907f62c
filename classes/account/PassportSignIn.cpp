/*
 * Signs a user in with two requests in a row: the first sends name and password, the second asks
 * for the nickname. The stored user is marked signed in only after the second reply has been
 * parsed. Each way out drops m_self, which keeps the object alive meanwhile, and then tells the
 * listener if it still exists.
 */
#include "PassportSignIn.h"

#include "AppDelegate.h"
#include "StringManager.h"
#include "UserAccount.h"
#include "foundation/Digest.h"
#include "net/CookieStore.h"
#include "services/Analytics.h"

namespace {

std::string entry(const char* name)
{
    // A missing address becomes an empty string, so a caller that must have one has to check
    // urlByTag itself, as start does.
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

} // namespace

std::string PassportSignIn::signInAddress(const std::string& userName, const std::string& password)
{
    // The first parameter is joined with an ampersand, so the configured address must already
    // contain a query. Escaping keeps an ampersand inside a password from starting a new
    // parameter.
    return entry("newlogin_url") + "&username=" + fnd::percentEscapeComponent(userName) +
           "&password=" + fnd::percentEscapeComponent(password) + "&service=" + kService +
           "&from=" + fnd::percentEscapeComponent(entry("mark_url"));
}

std::shared_ptr<PassportSignIn> PassportSignIn::start(const std::string& userName, const std::string& password,
                                                      std::weak_ptr<PassportSignInListener> listener)
{
    if (!AppDelegate::sharedInstance().urlByTag("newlogin_url"))
        return nullptr;
    std::shared_ptr<PassportSignIn> s(new PassportSignIn());
    s->m_userName = userName;
    s->m_listener = std::move(listener);
    s->m_signInUrl = signInAddress(userName, password);
    net::HttpRequest r = PassportExchange::request(s->m_signInUrl);
    r.headers.set("Referer", entry("mark_url"));
    r.headers.set("User-Agent", kUserAgent);
    // A strong pointer in the callback would close a ring: the sign-in owns the exchange, which
    // owns the callback.
    std::weak_ptr<PassportSignIn> weak = s;
    s->m_exchange = PassportExchange::start(
        std::move(r),
        [weak](const PassportReply& reply) {
            if (auto self = weak.lock())
                self->signInReturned(reply);
        },
        true);
    if (!s->m_exchange)
        return nullptr;
    // Set only once the exchange exists, so a refused sign-in is freed on return.
    s->m_self = s;
    return s;
}

void PassportSignIn::fail(const std::string& message)
{
    // Moved to a local, so isFinished is already true when the listener is told, yet the object
    // lives until the call is over.
    auto self = std::move(m_self);
    if (auto l = listener())
        l->signInFailed(*this, message);
}

void PassportSignIn::signInReturned(const PassportReply& reply)
{
    // Copied, not moved, because an accepted sign-in goes on to the nickname request.
    auto self = m_self;
    if (!reply.ok)
        return fail(text("loading_fail"));
    auto doc = fnd::Json::parse(reply.body);
    if (!doc || !doc->isObject())
        return fail(text("loading_fail"));
    const fnd::Json& j = *doc;
    int64_t code = j["errType"].asInt();
    // For example 106 shows errMsg and leaves the stored user alone, while 103 or 109 falls
    // through to the sign-out below.
    if (code >= 104 && code <= 108) {
        if (!j["errMsg"].isText())
            return fail(text("loading_fail"));
        return fail(j["errMsg"].textValue());
    }
    if (code != 0) {
        // The account is no longer signed in.
        UserAccount& user = UserAccount::sharedInstance();
        user.logined = false;
        user.userName = "";
        user.saveAccount();
        m_self.reset();
        std::string message = j["msg"].isText() ? j["msg"].textValue() : text("loading_fail");
        if (auto l = listener())
            l->signInRefused(*this, message);
        return;
    }
    if (auto l = listener())
        l->signInAccepted(*this);
    // The configured address must end where a parameter can begin, since "client=" follows it
    // directly.
    std::string address = entry("userinfo_url") + "client=" + fnd::percentEscapeComponent(entry("uc_client")) +
                          "&method=user.getNickName&userid=" + fnd::percentEscapeComponent(j["user_seq_id"].asText());
    // The sign-in's cookie, only as the store would send it to this very
    // address: never another site's namesake, never a Secure one over http.
    std::string cookie;
    for (const net::Cookie& c : net::CookieStore::shared().cookiesFor(address))
        if (c.name == "verifycode") {
            cookie = net::CookieStore::headerFor({c});
            break;
        }
    net::HttpRequest r = PassportExchange::request(address);
    if (!cookie.empty())
        r.headers.set("Cookie", cookie);
    std::weak_ptr<PassportSignIn> weak = weak_from_this();
    // This replaces the exchange whose callback is now running; that one stays alive through the
    // local reference in PassportExchange::end.
    m_exchange = PassportExchange::start(std::move(r), [weak](const PassportReply& reply) {
        if (auto me = weak.lock())
            me->nicknameReturned(reply);
    });
}

void PassportSignIn::nicknameReturned(const PassportReply& reply)
{
    // From here the sign-in ends whatever the reply holds; a failure leaves the stored user as it
    // was.
    auto self = std::move(m_self);
    if (!reply.ok)
        return fail(text("loading_fail"));
    auto doc = fnd::Json::parse(reply.body);
    if (!doc || !doc->isObject())
        return fail(text("loading_fail"));
    const fnd::Json& nick = (*doc)["content"]["nickname"];
    UserAccount& user = UserAccount::sharedInstance();
    user.logined = true;
    user.userName = m_userName;
    // A missing nickname does not stop the sign-in; it is stored as empty text.
    user.nickName = nick.isText() ? nick.textValue() : "";
    user.saveAccount();
    svc::AppAnalytics::shared().event("登录", "账号管理", "");
    if (auto l = listener())
        l->signInCompleted(*this, user.nickName);
}
