// Reachability: a started notifier reports once, then on every change, on
// the main run loop; a stopped one stays quiet.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Reachability.h"
#include "foundation/RunLoop.h"

using fnd::NetworkStatus;
using fnd::Reachability;

// Follows one started monitor and one never started through a start, two status changes, a stop
// and a quick restart. One observer, added without naming a monitor, collects reports from both,
// so the running count also shows that `other` stays silent. Setting the status or starting only
// queues a report; each `runFor(0)` delivers what is due, which is why the counts are checked
// after it.
TEST(Reachability, ReportsOnStartAndOnEachChangeOnTheMainLoop)
{
    fnd::useVirtualClock();
    fnd::RunLoop& loop = fnd::RunLoop::main();
    Reachability home("127.0.0.1"), other("127.20.0.2");
    std::vector<std::pair<const void*, NetworkStatus>> reports;
    int observer = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(&observer, fnd::kReachabilityChanged,
                                                         [&](const fnd::Notification& n) {
                                                             EXPECT_TRUE(loop.isMainThread());
                                                             auto* r = static_cast<const Reachability*>(n.object);
                                                             // The status is read at delivery, so each entry
                                                             // holds what the monitor says when its report
                                                             // arrives.
                                                             reports.emplace_back(r, r->currentStatus());
                                                         });
    Reachability::setNetworkStatus(NetworkStatus::WiFi);
    EXPECT_TRUE(home.startNotifier());
    EXPECT_TRUE(reports.empty()) << "reports come through the run loop";
    loop.runFor(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, &home);
    EXPECT_EQ(reports[0].second, NetworkStatus::WiFi);

    // The change is made off the main thread and joined first, so it is complete before the loop
    // runs; the observer still expects the main thread.
    std::thread t([] { Reachability::setNetworkStatus(NetworkStatus::Cellular); });
    t.join();
    Reachability::setNetworkStatus(NetworkStatus::Cellular); // no change, no report
    loop.runFor(0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].second, NetworkStatus::Cellular);
    EXPECT_EQ(home.currentStatus(), NetworkStatus::Cellular);
    EXPECT_EQ(Reachability::networkStatus(), NetworkStatus::Cellular);

    home.stopNotifier();
    Reachability::setNetworkStatus(NetworkStatus::NotReachable);
    EXPECT_FALSE(home.isNotifying());
    loop.runFor(0);
    EXPECT_EQ(reports.size(), 2u) << "a stopped monitor reports nothing";

    // A report already queued when the monitor stops is dropped too.
    home.startNotifier();
    home.stopNotifier();
    loop.runFor(0);
    EXPECT_EQ(reports.size(), 2u);
    // The observer's function refers to this test's locals, so it must be removed before they go
    // out of scope.
    fnd::NotificationCenter::defaultCenter().removeObserver(&observer);
    Reachability::setNetworkStatus(NetworkStatus::WiFi);
}
