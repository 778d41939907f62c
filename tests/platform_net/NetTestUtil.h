#pragma once
// A simulator child, a client of the test's own, and waiting on the main
// run loop for completions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "SimJsonChild.h"
#include "foundation/RunLoop.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"

class NetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start"; }

    // Starts a request and runs the main loop until its completion ran.
    net::HttpResponse fetch(net::HttpRequest req)
    {
        std::optional<net::HttpResponse> got;
        m_client.start(std::move(req), [&](const net::HttpResponse& r) {
            EXPECT_TRUE(fnd::RunLoop::main().isMainThread());
            got = r;
        });
        EXPECT_TRUE(m_loop.runUntil([&] { return got.has_value(); }, 60)) << "no completion";
        return got.value_or(net::HttpResponse());
    }

    net::HttpResponse get(const std::string& path)
    {
        net::HttpRequest r;
        r.url = m_sim.Url(path);
        return fetch(r);
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::CookieStore m_cookies;
    net::HttpClient m_client{&m_cookies};
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
};
