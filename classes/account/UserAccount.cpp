/*
 * Copies the account's fields between memory and the user defaults, one key for each.
 * sharedInstance reads them when it makes the object; later changes to the fields reach the
 * defaults only through saveAccount.
 */
#include "UserAccount.h"

#include <memory>

#include "foundation/UserDefaults.h"

namespace {

constexpr const char* kUserName = "user_name";
constexpr const char* kNickName = "user_nickname";
constexpr const char* kAutoLogin = "user_auto_login";
constexpr const char* kLogined = "user_logined";
constexpr const char* kRememberAccount = "user_rememberAccount";
constexpr const char* kPassword = "user_pwd";

std::unique_ptr<UserAccount>& instance()
{
    // Handing out the holder by reference lets sharedInstance fill it and resetShared empty it.
    static std::unique_ptr<UserAccount> account;
    return account;
}

} // namespace

UserAccount& UserAccount::sharedInstance()
{
    auto& a = instance();
    if (!a) {
        a = std::make_unique<UserAccount>();
        a->readAccount();
    }
    return *a;
}

void UserAccount::resetShared()
{
    // Destroys the object: a reference taken earlier must not be used afterwards, and unsaved
    // changes are lost.
    instance().reset();
}

void UserAccount::readAccount()
{
    fnd::UserDefaults& d = fnd::UserDefaults::standard();
    userName = d.text(kUserName);
    nickName = d.text(kNickName);
    autoLogin = d.boolValue(kAutoLogin);
    logined = d.boolValue(kLogined);
    rememberAccount = d.boolValue(kRememberAccount);
    // A password never stays in the clear file, not until the next save.
    if (d.has(kPassword)) {
        d.remove(kPassword);
        d.synchronize();
    }
}

void UserAccount::saveAccount()
{
    fnd::UserDefaults& d = fnd::UserDefaults::standard();
    d.setText(kUserName, userName);
    d.setText(kNickName, nickName);
    // Flags are stored as the texts "1" and "0", which readAccount reads back with boolValue.
    d.setText(kAutoLogin, autoLogin ? "1" : "0");
    d.setText(kLogined, logined ? "1" : "0");
    d.setText(kRememberAccount, rememberAccount ? "1" : "0");
    d.remove(kPassword);
    d.synchronize();
}
