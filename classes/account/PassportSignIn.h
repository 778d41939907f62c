#pragma once
// One passport sign-in, from the sign-in request to the nickname and the
// stored user. It owns its exchanges and lives until it ends, so a sign-in
// whose screen was left still completes in the stored user; the screen
// hears only while it is there.
//
// The sign-in reply: not an object (not JSON) fails; "errType" 0 or absent
// is accepted and the nickname is asked for with the "verifycode" cookie
// the store holds for the sign-in address; 104 to 108 show the service's
// "errMsg" and leave the stored user; any other code shows "msg" and signs
// the stored user out. Any JSON nickname reply signs the user in, under the
// name that was sent.
#include <memory>
#include <string>

#include "PassportExchange.h"

class PassportSignIn;

class PassportSignInListener {
public:
    virtual ~PassportSignInListener() = default;
    // Accepted; the nickname is being asked for.
    virtual void signInAccepted(PassportSignIn& s) {}
    // Failed or refused without touching the stored user: show text, empty the password.
    virtual void signInFailed(PassportSignIn& s, const std::string& text) = 0;
    // Refused: the stored user was signed out; show text.
    virtual void signInRefused(PassportSignIn& s, const std::string& text) = 0;
    // Signed in: the stored user holds the name and nickname.
    virtual void signInCompleted(PassportSignIn& s, const std::string& nickname) = 0;
};

class PassportSignIn : public std::enable_shared_from_this<PassportSignIn> {
public:
    static constexpr const char* kUserAgent = "ZFIZ_CQU_GCDLWO_ospn_fkvekh";
    static constexpr const char* kService = "client_transaction";

    // Starts a sign-in; null (nothing sent) when the configuration lacks the
    // sign-in address or that address may not carry a password.
    static std::shared_ptr<PassportSignIn> start(const std::string& userName, const std::string& password,
                                                 std::weak_ptr<PassportSignInListener> listener);
    // The sign-in address for a name and a password.
    static std::string signInAddress(const std::string& userName, const std::string& password);

    const std::string& userName() const { return m_userName; }
    bool isFinished() const { return !m_self; }
    // The screen went: the sign-in goes on without telling anyone.
    void detach() { m_listener.reset(); }

private:
    PassportSignIn() = default;
    void signInReturned(const PassportReply& reply);
    void nicknameReturned(const PassportReply& reply);
    void fail(const std::string& text);
    std::shared_ptr<PassportSignInListener> listener() const { return m_listener.lock(); }

    std::string m_userName;
    std::string m_signInUrl;
    std::weak_ptr<PassportSignInListener> m_listener;
    std::shared_ptr<PassportExchange> m_exchange;
    std::shared_ptr<PassportSignIn> m_self; // alive until it ends
};
