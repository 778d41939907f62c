#pragma once
// The one signed-in passport user: whether an account is signed in, its user
// name and its nickname, kept in the user defaults so that a sign-in
// survives restarts until the viewer signs out. The account screen is its
// only writer; the account and feedback screens read it. The password is
// never part of it.
#include <string>

class UserAccount {
public:
    // Made on first use (reading the defaults); the same one every time.
    static UserAccount& sharedInstance();
    // Forgets the instance: the next sharedInstance() reads the defaults
    // again (what a relaunch sees).
    static void resetShared();

    std::string userName;
    std::string nickName;
    bool logined = false;
    bool autoLogin = false;       // read and written back unchanged
    bool rememberAccount = false; // sign-out keeps userName when set

    // Loads every property; removes a password an older installation left
    // in the clear.
    void readAccount();
    // Writes every property and flushes the defaults.
    void saveAccount();
};
