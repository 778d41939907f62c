/*
 * Keeps a settable description of a phone in one Impl guarded by one mutex. Getters return copies
 * and setters replace whole values under that lock, so threads may call in any order, but two
 * calls in a row are not one atomic step. The IPv4 list is worked out from the named interfaces
 * unless an explicit one is set. setOrientation is the one setter that also posts a notification.
 * The memory figures stand apart: they come from the machine itself and touch none of this state.
 */
#include "foundation/Device.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"

namespace fnd {

struct Device::Impl {
    mutable std::mutex lock;
    std::string systemName, systemVersion, model, machine, hardwareAddress;
    ScreenInfo screen;
    Orientation orientation = Orientation::Portrait;
    std::map<std::string, std::string> interfaces;
    std::vector<NetInterface> ipv4List; // empty: made from interfaces
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    std::vector<std::string> languages;
    std::string locale;

    // Takes no lock itself: the constructor calls it before the object is shared, and reset calls
    // it with the lock held. Every field except the lock has to be assigned here, or reset would
    // leave its old value in place.
    void setDefaults()
    {
        systemName = "iPhone OS";
        systemVersion = "7.0";
        model = "iPhone";
        machine = "iPhone5,2";
        // What the phone platform reports to applications since 7.0.
        hardwareAddress = "02:00:00:00:00:00";
        screen = ScreenInfo{};
        orientation = Orientation::Portrait;
        // Wi-Fi on the loopback address: whatever the application serves to
        // itself by its own address stays on this machine.
        interfaces = {{"en0", "127.0.0.1"}};
        ipv4List.clear();
        idiom = InterfaceIdiom::Phone;
        languages = {"zh-Hans"};
        locale = "zh_CN";
    }
};

Device& Device::current()
{
    // Never deleted, so code running during static destruction can still use it.
    static Device* d = new Device();
    return *d;
}

Device::Device() : m_impl(std::make_unique<Impl>())
{
    m_impl->setDefaults();
}

Device::~Device() = default;

// Missing fields count as 0, so "7" equals "7.0". For "10.0" and "7.0" the first fields give 10
// and 7, hence 1, where comparing as text would put "10.0" first.
int Device::compareVersions(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        size_t ea = a.find('.', i), eb = b.find('.', j);
        if (ea == std::string::npos)
            ea = a.size();
        if (eb == std::string::npos)
            eb = b.size();
        int64_t x = i < a.size() ? leadingInteger(a.substr(i, ea - i)) : 0;
        int64_t y = j < b.size() ? leadingInteger(b.substr(j, eb - j)) : 0;
        if (x != y)
            return x < y ? -1 : 1;
        // Steps past the dot. On the shorter text the index ends up beyond the end, where the
        // guards above supply 0 instead of calling substr out of range.
        i = ea + 1;
        j = eb + 1;
    }
    return 0;
}

// The returned copy is made before the guard releases the lock, so a concurrent setter cannot
// change a string while it is being copied.
#define DEVICE_GET(type, name, field)                                                                                  \
    type Device::name() const                                                                                         \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(m_impl->lock);                                                                   \
        return m_impl->field;                                                                                          \
    }
DEVICE_GET(std::string, systemName, systemName)
DEVICE_GET(std::string, systemVersion, systemVersion)
DEVICE_GET(std::string, model, model)
DEVICE_GET(std::string, machine, machine)
DEVICE_GET(ScreenInfo, screen, screen)
DEVICE_GET(Orientation, orientation, orientation)
DEVICE_GET(std::string, hardwareAddress, hardwareAddress)
DEVICE_GET(std::vector<std::string>, preferredLanguages, languages)
DEVICE_GET(std::string, localeIdentifier, locale)
#undef DEVICE_GET

bool Device::systemVersionAtLeast(const std::string& version) const
{
    return compareVersions(systemVersion(), version) >= 0;
}

std::string Device::interfaceAddress(const std::string& name) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto it = m_impl->interfaces.find(name);
    return it == m_impl->interfaces.end() ? "" : it->second;
}

std::map<std::string, std::string> Device::interfaceAddresses() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->interfaces;
}

std::vector<NetInterface> Device::ipv4Interfaces() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    // While an explicit list is set, setInterfaceAddress has no effect on this result.
    if (!m_impl->ipv4List.empty())
        return m_impl->ipv4List;
    std::vector<NetInterface> out = {{"lo0", "127.0.0.1", true}};
    // The map iterates in name order, so "en0" comes before "pdp_ip0" whatever order they were set
    // in. With the defaults the result is lo0 and en0, both at 127.0.0.1.
    for (const auto& [name, address] : m_impl->interfaces)
        out.push_back({name, address, true});
    return out;
}

InterfaceIdiom Device::userInterfaceIdiom() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->idiom;
}

#define DEVICE_SET(name, type, field)                                                                                  \
    void Device::name(type v)                                                                                          \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(m_impl->lock);                                                                   \
        m_impl->field = v;                                                                                             \
    }
DEVICE_SET(setSystemName, const std::string&, systemName)
DEVICE_SET(setSystemVersion, const std::string&, systemVersion)
DEVICE_SET(setModel, const std::string&, model)
DEVICE_SET(setMachine, const std::string&, machine)
DEVICE_SET(setScreen, const ScreenInfo&, screen)
DEVICE_SET(setHardwareAddress, const std::string&, hardwareAddress)
DEVICE_SET(setPreferredLanguages, const std::vector<std::string>&, languages)
DEVICE_SET(setLocaleIdentifier, const std::string&, locale)
DEVICE_SET(setIPv4Interfaces, const std::vector<NetInterface>&, ipv4List)
DEVICE_SET(setUserInterfaceIdiom, InterfaceIdiom, idiom)
#undef DEVICE_SET

void Device::setTallScreen(bool tall)
{
    setScreen(ScreenInfo{320, tall ? 568.0 : 480.0, 2});
}

void Device::setOrientation(Orientation o)
{
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        if (m_impl->orientation == o)
            return;
        m_impl->orientation = o;
    }
    // Posted after the lock is released: observers run inside this call and the mutex is not
    // recursive, so one that asked for orientation() would otherwise deadlock.
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChange, this);
}

void Device::setInterfaceAddress(const std::string& name, const std::string& address)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (address.empty())
        m_impl->interfaces.erase(name);
    else
        m_impl->interfaces[name] = address;
}

void Device::reset()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->setDefaults();
}

} // namespace fnd

namespace fnd {

// Writes to out only once the needed figures are present, so on false the caller's struct is
// unchanged.
bool Device::vmStatistics(VmStatistics* out)
{
    FILE* f = fopen("/proc/meminfo", "r");
    if (!f)
        return false;
    std::map<std::string, uint64_t> kb;
    char name[64];
    unsigned long long value;
    // 63 leaves room for the terminator in name. Reading stops at the first entry that does not
    // give both a name and a number.
    while (fscanf(f, "%63[^:]: %llu%*[^\n]\n", name, &value) == 2)
        kb[name] = value;
    fclose(f);
    if (!kb.count("MemFree") || !kb.count("Active") || !kb.count("Inactive"))
        return false;
    long page = sysconf(_SC_PAGESIZE);
    out->pageSize = page > 0 ? (uint64_t)page : 4096;
    // The figures are taken as kB: 8192 with 4096-byte pages gives 8192 * 1024 / 4096 = 2048
    // pages. A key the file lacks counts as 0.
    auto pages = [&](const char* key) { return kb.count(key) ? kb[key] * 1024 / out->pageSize : 0; };
    out->freePages = pages("MemFree");
    out->activePages = pages("Active");
    out->inactivePages = pages("Inactive");
    out->wiredPages = pages("Unevictable") + pages("KernelStack") + pages("PageTables");
    return true;
}

} // namespace fnd
