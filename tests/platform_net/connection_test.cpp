// Delegate-style loading: response, data and end (any status is a
// response), failure only without a reply, and a delegate that lets go of
// the connection in the middle.
#include <memory>
#include <string>
#include <vector>

#include "NetTestUtil.h"
#include "net/UrlConnection.h"

using net::HttpRequest;
using net::UrlConnection;

namespace {

// Checks which delegate callbacks a UrlConnection makes and in what order. Recorder notes one word
// per callback, so a test can compare a whole sequence at once, and its onResponse hook lets a
// test act from inside the response callback. The tests run the main loop while they wait, and a
// Recorder is declared before the connection that points to it, so that it is destroyed later.
class Recorder : public net::UrlConnectionDelegate {
public:
    std::vector<std::string> calls;
    std::string data;
    int status = 0;
    std::function<void()> onResponse;

    void connectionDidReceiveResponse(UrlConnection&, const net::HttpClient::ResponseHead& r) override
    {
        calls.push_back("response");
        status = r.status;
        // An empty std::function throws when called. The hook runs after the call and status are
        // recorded, so the record is complete even if the hook destroys the connection.
        if (onResponse)
            onResponse();
    }
    void connectionDidReceiveData(UrlConnection&, const std::string& d) override
    {
        calls.push_back("data");
        data += d;
    }
    void connectionDidFinishLoading(UrlConnection&) override { calls.push_back("finish"); }
    void connectionDidFail(UrlConnection&, const net::HttpError& e) override { calls.push_back("fail"); }
};

} // namespace

TEST_F(NetTest, ConnectionReportsResponseDataAndEndOrFailure)
{
    ASSERT_TRUE(m_sim.Fault("/cx/500", "status", 500));
    ASSERT_TRUE(m_sim.Fault("/cx/drop", "drop"));
    struct Case {
        const char* path;
        std::vector<std::string> calls;
        int status;
    };
    const Case cases[] = {
        {"/json/qita/yidongzhupeizhi/index.json", {"response", "data", "finish"}, 200},
        {"/cx/500", {"response", "data", "finish"}, 500},
        {"/cx/drop", {"fail"}, 0},
    };
    for (const Case& c : cases) {
        Recorder rec;
        HttpRequest r;
        r.url = m_sim.Url(c.path);
        // The third argument starts loading at once: isLoading() is already true before the loop
        // runs, while the connection made with false below stays idle.
        UrlConnection conn(r, &rec, true, &m_client);
        EXPECT_TRUE(conn.isLoading());
        ASSERT_TRUE(m_loop.runUntil([&] { return !rec.calls.empty() && (rec.calls.back() == "finish" || rec.calls.back() == "fail"); }, 60))
            << c.path;
        EXPECT_EQ(rec.calls, c.calls) << c.path;
        EXPECT_EQ(rec.status, c.status) << c.path;
        EXPECT_FALSE(conn.isLoading());
    }
}

TEST_F(NetTest, ConnectionLetGoInTheMiddleCallsNothingMore)
{
    Recorder rec;
    HttpRequest r;
    r.url = m_sim.Url("/json/qita/yidongzhupeizhi/index.json");
    auto conn = std::make_unique<UrlConnection>(r, &rec, true, &m_client);
    // This destroys the connection while its own callback is still running, so nothing may touch
    // it once the delegate returns.
    rec.onResponse = [&] { conn.reset(); };
    ASSERT_TRUE(m_loop.runUntil([&] { return !conn; }, 60));
    // Keeps the loop turning so that a stray "data" or "finish" would show up.
    m_loop.runFor(0.1);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"response"}));

    Recorder never;
    UrlConnection cancelled(r, &never, true, &m_client);
    cancelled.cancel();
    UrlConnection notStarted(r, &never, false, &m_client);
    EXPECT_FALSE(notStarted.isLoading());
    m_loop.runFor(0.3);
    EXPECT_TRUE(never.calls.empty());
}
