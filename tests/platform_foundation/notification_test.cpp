// Notifications reach their observers at once, on the posting thread,
// filtered by name and sender; removed observers hear nothing more.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/NotificationCenter.h"

using fnd::Notification;
using fnd::NotificationCenter;

// Registers handlers on local NotificationCenter objects and records what they hear in a list or a
// counter. An observer is known by its address alone, which is why plain ints serve as observers
// and senders. The handlers run inside post(), so their effects can be checked on the very next
// line. The handlers refer to locals, which is fine here because each center is used only within
// its test.
TEST(Notifications, DeliveredSynchronouslyByNameAndSender)
{
    NotificationCenter nc;
    int senderA = 0, senderB = 0;
    std::vector<std::string> heard;
    int anyObserver = 0, onlyA = 0, other = 0;
    nc.addObserver(&anyObserver, "TimerTick", [&](const Notification& n) { heard.push_back("any:" + n.name); });
    nc.addObserver(&onlyA, "TimerTick", [&](const Notification& n) {
        EXPECT_EQ(n.object, &senderA);
        heard.push_back("onlyA");
    }, &senderA);
    nc.addObserver(&other, "kOrderChanged", [&](const Notification& n) {
        EXPECT_EQ(n.userInfo["orderId"].asText(), "42");
        heard.push_back("order");
    });

    // onlyA was registered with senderA as its filter, so a post from senderB reaches only the
    // observer that named no sender.
    nc.post("TimerTick", &senderB);
    EXPECT_EQ(heard, (std::vector<std::string>{"any:TimerTick"})) << "a post returns after its observers ran";
    heard.clear();
    nc.post("TimerTick", &senderA);
    EXPECT_EQ(heard, (std::vector<std::string>{"any:TimerTick", "onlyA"}));
    heard.clear();
    nc.post("kOrderChanged", nullptr, fnd::Json::object().set("orderId", "42"));
    nc.post("timertick"); // names are exact
    EXPECT_EQ(heard, (std::vector<std::string>{"order"}));

    std::thread::id postedOn;
    int threadObserver = 0;
    nc.addObserver(&threadObserver, "p2p_notification", [&](const Notification&) { postedOn = std::this_thread::get_id(); });
    std::thread t([&] { nc.post("p2p_notification"); });
    // The id has to be taken before join(), because a joined thread reports an empty id. After the
    // join, postedOn can be read without a race.
    std::thread::id tid = t.get_id();
    t.join();
    EXPECT_EQ(postedOn, tid);
}

TEST(Notifications, RemovalByNameOrAllAndDuringAPost)
{
    NotificationCenter nc;
    int a = 0, b = 0;
    int calls = 0;
    nc.addObserver(&a, "one", [&](const Notification&) { ++calls; });
    nc.addObserver(&a, "two", [&](const Notification&) { ++calls; });
    nc.addObserver(&b, "one", [&](const Notification&) { ++calls; });
    // Removes only this observer's registration for "one"; its "two" stays, as the second post
    // shows. Later, removal without a name drops the rest and leaves b's single registration.
    nc.removeObserver(&a, "one");
    nc.post("one");
    EXPECT_EQ(calls, 1);
    nc.post("two");
    EXPECT_EQ(calls, 2);
    nc.removeObserver(&a);
    nc.post("two");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(nc.observerCount(), 1u);

    // The first observer removes the second while the post runs: the second
    // is not called afterwards. It may also post on its own.
    NotificationCenter nc2;
    int first = 0, second = 0, nested = 0;
    std::vector<std::string> order;
    // The inner post is delivered in full before this handler returns, so "inner" follows "first".
    // The outer post must then notice that second has gone, even though it was registered when the
    // post began.
    nc2.addObserver(&first, "go", [&](const Notification&) {
        order.push_back("first");
        nc2.removeObserver(&second);
        nc2.post("inner");
    });
    nc2.addObserver(&second, "go", [&](const Notification&) { order.push_back("second"); });
    nc2.addObserver(&nested, "inner", [&](const Notification&) { order.push_back("inner"); });
    nc2.post("go");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "inner"}));
}
