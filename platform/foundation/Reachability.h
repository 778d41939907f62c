#pragma once
// Whether the network is up and how: none, Wi-Fi or cellular. There is no
// real radio here, so the status is set (by a test or the demo), and every
// monitor whose notifier runs reports each change with the notification
// kReachabilityChanged (object: the monitor), delivered on the main run loop.
// Starting a notifier reports the current status once, as the platform does.
#include <memory>
#include <string>

namespace fnd {

enum class NetworkStatus { NotReachable = 0, WiFi = 1, Cellular = 2 };

inline constexpr const char* kReachabilityChanged = "ReachabilityChanged";

class Reachability {
public:
    // The network the whole device sees (Wi-Fi unless set).
    static NetworkStatus networkStatus();
    static void setNetworkStatus(NetworkStatus status);

    // A monitor of the route to host (a name or an address).
    explicit Reachability(std::string host);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    const std::string& host() const;
    NetworkStatus currentStatus() const;
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const;

private:
    void report();
    std::string m_host;
};

} // namespace fnd
