// Throughput of the platform's HTTP client against the simulator's JSON
// service on loopback, at 1 and 32 requests in flight, next to the curl
// command fetching the same addresses (the time curl takes to start and exit
// with no request is taken out of its figure, so both count request work
// only). Like is compared with like: a warm-up run of each, then rounds that
// alternate the two (the order swapped each round); the medians and the
// spread are printed. Then how many posts per second the main run loop
// carries. Prints figures; asserts nothing.
//   platform_http_bench [REQUESTS_PER_RUN] [ROUNDS]     (default 3000, 5)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchStats.h"
#include "QiroChildProc.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"

namespace {

using qbench::NowSec;

std::string UrlFor(const std::string& base, int i)
{
    return base + "/json/qita/yidongzhupeizhi/index.json?rnd=" + std::to_string(i);
}

// Requests per second through HttpClient with inFlight kept open.
double ClientRate(net::HttpClient& client, const std::string& base, int total, int inFlight, int* failures)
{
    fnd::RunLoop& loop = fnd::RunLoop::main();
    int started = 0, finished = 0;
    std::function<void()> startOne = [&] {
        int i = started++;
        client.get(UrlFor(base, i), [&](const net::HttpResponse& r) {
            if (!r.ok())
                ++*failures;
            ++finished;
            if (started < total)
                startOne();
        });
    };
    double t0 = NowSec();
    for (int i = 0; i < inFlight && started < total; ++i)
        startOne();
    loop.runUntil([&] { return finished == total; }, 600);
    return finished / (NowSec() - t0);
}

// Seconds the curl command takes to start and exit with no request (the
// shell included, as in CurlRate), the median of five.
double CurlStartSec()
{
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        double t0 = NowSec();
        if (system("curl --version >/dev/null 2>&1") != 0)
            return 0;
        t.push_back(NowSec() - t0);
    }
    return qbench::Median(t);
}

// The same requests with the curl command (one process, connections reused),
// its start and exit (startSec) taken out.
double CurlRate(const std::string& base, int total, int inFlight, double startSec)
{
    char cfg[] = "/tmp/qiro_bench_curl_XXXXXX";
    int fd = mkstemp(cfg);
    if (fd < 0)
        return 0;
    close(fd);
    {
        std::ofstream out(cfg);
        for (int i = 0; i < total; ++i)
            out << "url = \"" << UrlFor(base, i) << "\"\noutput = \"/dev/null\"\n";
    }
    std::string cmd = "curl -s --noproxy '*' ";
    if (inFlight > 1)
        cmd += "--parallel --parallel-immediate --parallel-max " + std::to_string(inFlight) + " ";
    cmd += "-K " + std::string(cfg) + " 2>/dev/null";
    double t0 = NowSec();
    int rc = system(cmd.c_str());
    double secs = NowSec() - t0 - startSec;
    double rate = secs > 0 ? total / secs : 0;
    remove(cfg);
    return rc == 0 ? rate : 0;
}

void RunLoopPosts()
{
    fnd::RunLoop& loop = fnd::RunLoop::main();
    const int n = 1000000;
    long sum = 0;
    double t0 = NowSec();
    for (int i = 0; i < n; ++i)
        loop.post([&sum] { ++sum; });
    double posted = NowSec();
    loop.runFor(0);
    double ran = NowSec();
    printf("run loop, posts from the main thread: %.0f posts/s queued, %.0f calls/s run\n", n / (posted - t0),
           n / (ran - posted));

    // Another thread posts while the main thread runs them.
    sum = 0;
    t0 = NowSec();
    std::thread other([&, hold = loop.holdExternalWork()] {
        for (int i = 0; i < n; ++i)
            loop.post([&sum] { ++sum; });
    });
    loop.runUntil([&] { return sum == n; }, 600);
    other.join();
    printf("run loop, posts from another thread: %.0f posts/s end to end\n", n / (NowSec() - t0));
}

} // namespace

int main(int argc, char** argv)
{
    int total = argc > 1 ? atoi(argv[1]) : 3000;
    if (total <= 0)
        total = 3000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (rounds < 1 || rounds > 50)
        rounds = 5;
    qirotest::CChildProc sim({QIRO_SIM_BIN, "json", "--host", "127.0.0.1", "--port", "0", "--exit-on-eof"});
    std::string line = sim.WaitFor("qiro-sim json: listening on ", 30000);
    size_t at = line.find("http://");
    if (at == std::string::npos) {
        fprintf(stderr, "platform_http_bench: qiro-sim did not start\n");
        return 1;
    }
    std::string base = line.substr(at);
    size_t docBytes = 0;
    {
        // A client of its own, so the measured one starts cold like curl.
        net::HttpClient probe;
        bool done = false;
        probe.get(UrlFor(base, -1), [&](const net::HttpResponse& r) {
            docBytes = r.body.size();
            done = true;
        });
        fnd::RunLoop::main().runUntil([&] { return done; }, 30);
        probe.shutdown();
    }
    const double curlStart = CurlStartSec();
    printf("%d requests of a %zu-byte document from %s per run, %d rounds alternating HttpClient and curl after a\n"
           "warm-up of each (median, lowest-highest); curl's own start and exit (%.1f ms) taken out of its figure\n",
           total, docBytes, base.c_str(), rounds, curlStart * 1e3);

    net::HttpClient client;
    for (int inFlight : {1, 32}) {
        int failures = 0;
        // Warm-up: connections, caches and the simulator's threads.
        ClientRate(client, base, total / 4, inFlight, &failures);
        CurlRate(base, total / 4, inFlight, curlStart);
        std::vector<double> mine, theirs;
        for (int k = 0; k < rounds; ++k) {
            if (k % 2 == 0)
                mine.push_back(ClientRate(client, base, total, inFlight, &failures));
            theirs.push_back(CurlRate(base, total, inFlight, curlStart));
            if (k % 2 == 1)
                mine.push_back(ClientRate(client, base, total, inFlight, &failures));
        }
        printf("%2d in flight: HttpClient %8.0f req/s (%.0f-%.0f, %d failed)   curl command %8.0f req/s (%.0f-%.0f)   "
               "ratio %.2f\n",
               inFlight, qbench::Median(mine), qbench::Min(mine), qbench::Max(mine), failures, qbench::Median(theirs),
               qbench::Min(theirs), qbench::Max(theirs),
               qbench::Median(theirs) > 0 ? qbench::Median(mine) / qbench::Median(theirs) : 0.0);
    }
    client.shutdown();
    RunLoopPosts();
    return 0;
}
