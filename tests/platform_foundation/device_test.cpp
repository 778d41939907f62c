// The device: versions compared as numbers, the two screens, orientation
// changes announced once, and the interface addresses the engine looks up.
#include <gtest/gtest.h>

#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"

using fnd::Device;

// Exercises the shared Device::current() and its static helpers. The device's settings outlive a
// test, so the tests that change them call reset() both before and after. Version comparison and
// the memory figures are static and need no such care.
TEST(Device, VersionsCompareFieldByFieldAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Missing fields count as 0, so 7 equals 7.0.0 and an empty version equals 0. A field that
    // isn't a number also counts as 0 (8.x equals 8.0), and 12.10 is above 12.9 because 10 > 9.
    const Case cases[] = {
        {"10.0", "7.0", 1}, {"7.0", "7.0", 0}, {"7", "7.0.0", 0},   {"6.1.4", "7.0", -1}, {"7.0.1", "7.0", 1},
        {"5.1", "5.0", 1},  {"5.0", "5.1", -1}, {"12.10", "12.9", 1}, {"", "0", 0},         {"8.x", "8.0", 0},
    };
    for (const Case& c : cases) {
        int r = Device::compareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only the sign of compareVersions matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    Device& d = Device::current();
    d.reset();
    EXPECT_TRUE(d.systemVersionAtLeast("7.0"));
    d.setSystemVersion("10.3");
    EXPECT_TRUE(d.systemVersionAtLeast("7.0"));
    d.setSystemVersion("6.1");
    EXPECT_FALSE(d.systemVersionAtLeast("7.0"));
    d.reset();
}

TEST(Device, ScreensOrientationAndInterfaces)
{
    Device& d = Device::current();
    d.reset();
    EXPECT_EQ(d.screen().width, 320);
    EXPECT_EQ(d.screen().height, 568);
    EXPECT_EQ(d.screen().scale, 2);
    d.setTallScreen(false);
    EXPECT_EQ(d.screen().height, 480);

    // observer only lends its address as an identity for adding and removing; its value is not
    // used.
    int observer = 0, heard = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(&observer, fnd::kDeviceOrientationDidChange,
                                                         [&](const fnd::Notification& n) {
                                                             EXPECT_EQ(n.object, &d);
                                                             ++heard;
                                                         });
    d.setOrientation(fnd::Orientation::LandscapeLeft);
    // Repeats the current orientation, so it must post nothing: of the three calls only the first
    // and third are heard.
    d.setOrientation(fnd::Orientation::LandscapeLeft);
    d.setOrientation(fnd::Orientation::Portrait);
    EXPECT_EQ(heard, 2) << "only changes are announced";
    // The handler refers to locals of this test and the default center outlives them, so it has to
    // be removed before the test returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(d.interfaceAddress("en0"), "127.0.0.1");
    EXPECT_EQ(d.interfaceAddress("pdp_ip0"), "");
    d.setInterfaceAddress("pdp_ip0", "127.20.0.9");
    // An empty address takes the interface out of the map instead of keeping an empty entry.
    d.setInterfaceAddress("en0", "");
    EXPECT_EQ(d.interfaceAddresses(), (std::map<std::string, std::string>{{"pdp_ip0", "127.20.0.9"}}));
    d.reset();
}

TEST(Device, MemoryFiguresComeFromTheMachine)
{
    fnd::VmStatistics vm;
    ASSERT_TRUE(Device::vmStatistics(&vm));
    EXPECT_GT(vm.pageSize, 0u);
    // Checks the sum because a single one of these counts may be zero.
    EXPECT_GT(vm.freePages + vm.activePages + vm.inactivePages, 0u);
}
