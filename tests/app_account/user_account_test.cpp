// The stored user: what each key holds, what a relaunch reads back, and the
// password an older installation left in the clear.
#include <gtest/gtest.h>

#include "TempRoot.h"
#include "UserAccount.h"
#include "foundation/UserDefaults.h"

namespace user_account_test {

// The defaults as a relaunch reads them.
fnd::UserDefaults& relaunch()
{
    // Both shared objects go, so the next use of either reads the file again. References taken
    // before a call belong to the dropped objects and must be fetched anew.
    fnd::UserDefaults::resetStandard();
    UserAccount::resetShared();
    return fnd::UserDefaults::standard();
}

} // namespace user_account_test

using namespace user_account_test;

TEST(UserAccountStore, EachPropertyHasItsKeyAndSurvivesARelaunch)
{
    TempRoot root;
    // An account loaded earlier in the process would carry its values into the empty root.
    UserAccount::resetShared();
    UserAccount& first = UserAccount::sharedInstance();
    EXPECT_FALSE(first.logined);
    EXPECT_EQ(first.userName, "");
    first.saveAccount();
    fnd::UserDefaults* d = &relaunch();
    // Flags are stored as the texts "0" and "1", and unset names as empty texts, so each key
    // exists after a save.
    for (const char* flag : {"user_auto_login", "user_logined", "user_rememberAccount"})
        EXPECT_EQ(d->object(flag), fnd::Json("0")) << flag;
    EXPECT_EQ(d->object("user_name"), fnd::Json(""));
    EXPECT_EQ(d->object("user_nickname"), fnd::Json(""));

    UserAccount& a = UserAccount::sharedInstance();
    a.logined = true;
    a.userName = "viewer@example.com";
    a.nickName = "小明";
    a.saveAccount();
    // Taken again because the relaunch replaced the object that d pointed to.
    d = &relaunch();
    EXPECT_EQ(d->object("user_logined"), fnd::Json("1"));
    UserAccount& b = UserAccount::sharedInstance();
    EXPECT_TRUE(b.logined);
    EXPECT_EQ(b.userName, "viewer@example.com");
    EXPECT_EQ(b.nickName, "小明");
    EXPECT_FALSE(b.autoLogin);
    // Drops the account before its temporary root goes.
    UserAccount::resetShared();
}

TEST(UserAccountStore, FlagsReadAsTheirTextAndAnOldPasswordGoesAtOnce)
{
    // Both "1" and "YES" mean true; "0" and a null value mean false.
    struct Case {
        fnd::Json stored;
        bool expected;
    } cases[] = {{fnd::Json("1"), true}, {fnd::Json("YES"), true}, {fnd::Json("0"), false}, {fnd::Json(), false}};
    for (const Case& c : cases) {
        TempRoot root;
        fnd::UserDefaults& d = relaunch();
        d.set("user_rememberAccount", c.stored);
        d.set("user_pwd", fnd::Json("secret-from-before"));
        // Written to the file first, since the relaunch below forgets what is only in memory.
        ASSERT_TRUE(d.synchronize());
        relaunch();
        // This first access loads the account, which reads the flag and removes the old password;
        // saveAccount is not called.
        EXPECT_EQ(UserAccount::sharedInstance().rememberAccount, c.expected) << c.stored.dump();
        // Gone from the file without waiting for a save.
        fnd::UserDefaults& again = relaunch();
        EXPECT_FALSE(again.has("user_pwd"));
        UserAccount::resetShared();
    }
}
