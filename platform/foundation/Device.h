#pragma once
// The phone the application believes it runs on: its system version (texts
// compared numerically, "10.0" after "7.0"), model, screen (320 x 480 or
// 320 x 568 points at scale 2), orientation, the addresses of its network
// interfaces by name ("en0" for Wi-Fi, "pdp_ip0" for cellular: a settable
// map, as those interfaces do not exist here) and its hardware address.
// Everything is settable so that tests and the demo choose the device.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fnd {

enum class Orientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// Posted (synchronously, object: the Device) when the orientation changes.
inline constexpr const char* kDeviceOrientationDidChange = "DeviceOrientationDidChange";

// The machine's memory in pages, as the application's memory report reads it.
struct VmStatistics {
    uint64_t pageSize = 0;
    uint64_t freePages = 0;
    uint64_t activePages = 0;
    uint64_t inactivePages = 0;
    uint64_t wiredPages = 0; // memory that is never paged out
};

// The interface idiom the device reports.
enum class InterfaceIdiom { Phone = 0, Pad = 1 };

// One IPv4 interface as the system lists it.
struct NetInterface {
    std::string name;
    std::string address; // dotted decimal
    bool up = true;
    bool operator==(const NetInterface&) const = default;
};

struct ScreenInfo {
    double width = 320;  // points
    double height = 568; // points
    double scale = 2;
};

class Device {
public:
    static Device& current();

    // Texts compared field by field as numbers: negative, 0 or positive.
    static int compareVersions(const std::string& a, const std::string& b);

    std::string systemName() const;
    std::string systemVersion() const;
    bool systemVersionAtLeast(const std::string& version) const;
    std::string model() const;
    // The hardware identifier ("iPhone5,2").
    std::string machine() const;
    ScreenInfo screen() const;
    Orientation orientation() const;
    std::string hardwareAddress() const;
    // The IPv4 address of a named interface, or "" when it has none.
    std::string interfaceAddress(const std::string& name) const;
    std::map<std::string, std::string> interfaceAddresses() const;
    // The IPv4 interfaces in the order the system lists them: unless set,
    // the loopback "lo0" first, then the named interfaces above, all up.
    std::vector<NetInterface> ipv4Interfaces() const;
    InterfaceIdiom userInterfaceIdiom() const;
    // The preferred languages, first choice first ("zh-Hans").
    std::vector<std::string> preferredLanguages() const;
    // The current locale ("zh_CN").
    std::string localeIdentifier() const;
    // The real machine's figures (from /proc/meminfo); false when unreadable.
    static bool vmStatistics(VmStatistics* out);

    void setSystemName(const std::string& v);
    void setSystemVersion(const std::string& v);
    void setModel(const std::string& v);
    void setMachine(const std::string& v);
    // The 4-inch screen (320 x 568) or the 3.5-inch one (320 x 480), scale 2.
    void setTallScreen(bool tall);
    void setScreen(const ScreenInfo& s);
    void setOrientation(Orientation o);
    void setHardwareAddress(const std::string& v);
    // An empty address removes the interface.
    void setInterfaceAddress(const std::string& name, const std::string& address);
    // An explicit list (empty: back to the one made from the named interfaces).
    void setIPv4Interfaces(const std::vector<NetInterface>& list);
    void setUserInterfaceIdiom(InterfaceIdiom idiom);
    void setPreferredLanguages(const std::vector<std::string>& languages);
    void setLocaleIdentifier(const std::string& v);
    // Back to the default device.
    void reset();

    Device();
    ~Device();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fnd
