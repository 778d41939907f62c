/*
 * Loads and saves one named sign-in record in the protected credential store, first moving over
 * what the plain defaults still hold under that name. Loading is all or nothing: if the token, the
 * openid or a readable expiry is missing, the caller gets an empty object, which isLoggedIn
 * rejects. Saving builds a fresh record from the fields and flushes at once.
 */
#include "SocialAuthData.h"

#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "net/UrlParts.h"
#include "services/CredentialStore.h"

namespace {

constexpr const char* kTokenKey = "AccessTokenKey";
constexpr const char* kExpiryKey = "ExpirationDateKey";
constexpr const char* kUserKey = "UserIDKey";
constexpr const char* kRefreshKey = "refresh_token";

// A date as the plain defaults may hold it inside a record: the store's
// form or seconds since 1970.
std::optional<fnd::Date> legacyDate(const fnd::Json& v)
{
    if (auto d = svc::CredentialStore::dateOf(v))
        return d;
    if (v.isNumber())
        return fnd::Date{v.doubleValue()};
    return std::nullopt;
}

// Moves an old installation's record out of the plain defaults.
void migrate(const std::string& name)
{
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    if (!defaults.has(name))
        return;
    svc::CredentialStore& store = svc::CredentialStore::shared();
    fnd::Json legacy = defaults.dictionary(name);
    // A record already in the store wins, so an old copy can't replace a later sign-in.
    if (!store.has(name) && legacy.isObject()) {
        fnd::Json record = fnd::Json::object();
        // Entries that aren't text are dropped here; if the token or the openid is among them,
        // read refuses the moved record.
        for (const char* key : {kTokenKey, kUserKey, kRefreshKey})
            if (legacy[key].isText())
                record.set(key, legacy[key]);
        if (auto d = legacyDate(legacy[kExpiryKey]))
            record.set(kExpiryKey, svc::CredentialStore::dateValue(*d));
        store.put(name, record);
    }
    // Never left in the clear file, whether moved or not.
    defaults.remove(name);
    defaults.synchronize();
}

} // namespace

bool SocialAuthData::isLoggedIn() const
{
    return !openid.empty() && !accessToken.empty() && expirationDate.has_value();
}

bool SocialAuthData::isAuthorizeExpired() const
{
    // Without an expiry this is false, so "not expired" alone proves nothing; isAuthValid also
    // asks isLoggedIn, which requires one.
    return expirationDate && fnd::Date::now().seconds > expirationDate->seconds;
}

SocialAuthData SocialAuthData::read(const std::string& recordName)
{
    // Must come before the lookup below, or a sign-in still in the defaults would be missed.
    migrate(recordName);
    SocialAuthData d;
    fnd::Json r = svc::CredentialStore::shared().get(recordName);
    auto expiry = svc::CredentialStore::dateOf(r[kExpiryKey]);
    if (!r.isObject() || !r[kTokenKey].isText() || !r[kUserKey].isText() || !expiry)
        return d;
    d.accessToken = r[kTokenKey].textValue();
    d.openid = r[kUserKey].textValue();
    d.expirationDate = expiry;
    // The refresh token is optional: its absence doesn't make the record unusable.
    d.refreshToken = r[kRefreshKey].isText() ? r[kRefreshKey].textValue() : "";
    return d;
}

void SocialAuthData::save(const std::string& recordName) const
{
    fnd::Json record = fnd::Json::object();
    record.set(kTokenKey, accessToken).set(kUserKey, openid).set(kRefreshKey, refreshToken);
    if (expirationDate)
        record.set(kExpiryKey, svc::CredentialStore::dateValue(*expirationDate));
    svc::CredentialStore& store = svc::CredentialStore::shared();
    store.put(recordName, record);
    store.flush();
}

void removeCookiesOfAddress(const std::string& address)
{
    if (auto u = net::parseUrl(address))
        net::CookieStore::shared().removeCookiesForHost(u->host);
}
