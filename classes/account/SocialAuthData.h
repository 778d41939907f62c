#pragma once
// The sign-in a social client keeps across launches: the access token, the
// openid, the expiry and the refresh token, one record of the protected
// credential store ("AccessTokenKey", "ExpirationDateKey", "UserIDKey",
// "refresh_token"). A record that an earlier installation left in the
// plain user defaults is moved into the protected store when that has none,
// and always removed from the defaults.
#include <optional>
#include <string>

#include "foundation/Dates.h"

struct SocialAuthData {
    std::string accessToken;
    std::string openid;
    std::optional<fnd::Date> expirationDate;
    std::string refreshToken;

    // The openid and the token are both set and an expiry is.
    bool isLoggedIn() const;
    // The current time is later than the expiry.
    bool isAuthorizeExpired() const;
    bool isAuthValid() const { return isLoggedIn() && !isAuthorizeExpired(); }

    // The stored record of that name; it loads only when it holds a token,
    // an expiry and an openid (empty texts count).
    static SocialAuthData read(const std::string& recordName);
    // Writes the record and flushes the store.
    void save(const std::string& recordName) const;
};

// Deletes the shared cookie store's cookies for the host of an address, so
// that a later sign-in page starts without a remembered account.
void removeCookiesOfAddress(const std::string& address);
