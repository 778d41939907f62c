// Where secrets may go: this machine judged by literal addresses only.
#include <string>

#include <gtest/gtest.h>

#include "net/CredentialGate.h"

TEST(CredentialGate, ThisMachineIsOnlyALiteralLoopbackAddressOrLocalhost)
{
    struct Case {
        const char* url;
        bool mayCarry;
    } cases[] = {
        {"https://passport.example/login", true},
        {"HTTPS://passport.example/login", true},
        {"http://127.0.0.1:8180/login", true},
        {"http://127.20.0.9/login", true},
        {"http://127.1/login", true},
        {"http://2130706433/login", true},
        {"http://0x7f.0.0.1/login", true},
        {"http://[::1]:8180/login", true},
        {"http://[::ffff:127.0.0.1]/login", true},
        {"http://localhost:8180/login", true},
        {"http://LOCALHOST/login", true},
        // Names that only look like this machine resolve wherever DNS says.
        {"http://127.0.0.1.passport.example/login", false},
        {"http://127.passport.example/login", false},
        {"http://localhost.passport.example/login", false},
        {"http://a.localhost/login", false},
        {"http://localhost./login", false},
        {"http://passport.example/login", false},
        {"http://10.1.2.3/login", false},
        {"http://128.0.0.1/login", false},
        {"http://[::2]/login", false},
        {"http://[::ffff:10.0.0.1]/login", false},
        {"ftp://127.0.0.1/login", false},
        {"not an address", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::mayCarryCredentials(c.url), c.mayCarry) << c.url;
}
