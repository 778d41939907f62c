// Versions, device facts, the network status and the first-run flag.
#include <cmath>
#include <cstdio>
#include <mutex>

#include "AppUtily.h"
#include "foundation/Bundle.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"

namespace {
constexpr const char* kFirstRunKey = "isFirstRun";
} // namespace

// The bundle value goes through "%@", so the caller gets text whatever JSON type the entry has;
// getQiroVersionCode hands its entry back as raw Json instead.
std::string AppUtily::getQiroVersion()
{
    return fnd::format("%@", fnd::Bundle::main().info("CFBundleVersion"));
}

fnd::Json AppUtily::getQiroVersionCode()
{
    return fnd::Bundle::main().info("versionCode");
}

std::string AppUtily::getUserAgent()
{
    // Built once, under call_once, so threads that ask at the same time share one finished string.
    // It is never deleted and stays valid until the process ends. A locale changed later does not
    // show in it.
    static std::once_flag once;
    static std::string* agent = nullptr;
    std::call_once(once, [] {
        const fnd::Device& d = fnd::Device::current();
        agent = new std::string(fnd::format("_%@_%@_v (%@; %@ %@; %@)", "ipad", getQiroVersionCode(), d.model(),
                                            d.systemName(), d.systemVersion(), d.localeIdentifier()));
    });
    return *agent;
}

std::string AppUtily::getMachineInfo()
{
    return fnd::Device::current().machine();
}

bool AppUtily::isSimulator()
{
    return fnd::Device::current().machine() == "i386";
}

int AppUtily::screenW()
{
    return (int)fnd::Device::current().screen().width;
}

int AppUtily::screenH()
{
    return (int)fnd::Device::current().screen().height;
}

bool AppUtily::isTallScreen()
{
    // An exact match of the mode's size: any other size, a larger one too, answers false.
    return ui::Screen::main().currentMode().size == ui::Size(640, 1136);
}

std::string AppUtily::memoryReport()
{
    fnd::VmStatistics vm;
    if (!fnd::Device::vmStatistics(&vm))
        return "Failed to fetch vm statistics";
    auto units = [&vm](uint64_t pages) { return (long long)std::llround((double)(pages * vm.pageSize) / 100000.0); };
    // Each figure is rounded by itself, so the printed used and free may miss the printed total by
    // one: 1.4 and 1.4 print as 1 and 1, their sum 2.8 as 3.
    uint64_t used = vm.activePages + vm.inactivePages + vm.wiredPages;
    return fnd::format("**used: %lld free: %lld total: %lld***", units(used), units(vm.freePages),
                       units(used + vm.freePages));
}

void AppUtily::print_free_memory()
{
    fprintf(stderr, "%s\n", memoryReport().c_str());
}

// The monitor is made at the first call and kept for good, so a home host changed after that is
// not picked up here.
int AppUtily::getNetworkStatus()
{
    // The monitor's last known status: asking the host synchronously would
    // hold the main loop for a name lookup.
    static fnd::Reachability* monitor = new fnd::Reachability(fnd::Settings::homeHost());
    return (int)monitor->currentStatus();
}

bool AppUtily::isFirstRun()
{
    // The flag is read before it is written, or the answer would describe this very call. Asking
    // uses the answer up, so a caller that needs it twice must keep it.
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    bool ranBefore = defaults.boolValue(kFirstRunKey);
    defaults.setText(kFirstRunKey, "1");
    defaults.synchronize();
    return !ranBefore;
}

int AppUtily::compareVersion(const std::string& a, const std::string& b)
{
    return fnd::Device::compareVersions(a, b);
}

bool AppUtily::isSystemVersionAtLeast(const std::string& v)
{
    // The comparison gives 0 for equal versions, so "at least" includes v itself.
    return compareVersion(fnd::Device::current().systemVersion(), v) >= 0;
}
