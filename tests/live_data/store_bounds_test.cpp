// The store's bounds: clients and channels of LAN hosts and of the device,
// the least recently used going first; a LAN host's requests never touch the
// device's client; channels nobody asks for are released without a segment
// arriving.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LiveDataTestUtil.h"
#include "LiveRequestOrigin.h"

using namespace livedata;

namespace {

int AskFromLan(CQaxLiveData& s, uint32_t client, uint32_t channel)
{
    CLiveRequestOrigin lan(true);
    return Ask(s, client, channel);
}

bool Has(const std::vector<uint32_t>& v, uint32_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

const uint32_t kDevice = 12, kDeviceChannel = 0x7001;

} // namespace

TEST(LiveStoreBounds, LanRequestsNeverMoveStopOrReadTheDevicesClient)
{
    CQaxLiveData s;
    ASSERT_EQ(Ask(s, kDevice, kDeviceChannel), 1);
    ASSERT_EQ(s.PushTSData(Seg(kDeviceChannel, 6)), 0);
    {
        CLiveRequestOrigin lan(true);
        EXPECT_EQ(Ask(s, kDevice, 0x7002), -1) << "moved the device's client to another channel";
        EXPECT_EQ(s.DelClient(kDevice, kDeviceChannel), 1) << "stopped the device's client";
        EXPECT_EQ(s.GetUsrState(kDevice, kDeviceChannel), 0);
        int len = 0;
        EXPECT_EQ(s.GetTSData(kDevice, kDeviceChannel, 1, nullptr, &len, nullptr), -1);
        // A client of its own on the device's channel is served.
        EXPECT_EQ(Ask(s, 77, kDeviceChannel), 0);
    }
    EXPECT_EQ(s.GetUsrState(kDevice, kDeviceChannel), 200);
    EXPECT_EQ(s.ChannelCount(), 1u);
    EXPECT_EQ(s.ClientCount(), 2u);
    // The device's own request takes over a client a LAN host made.
    EXPECT_EQ(Ask(s, 77, kDeviceChannel), 0);
    {
        CLiveRequestOrigin lan(true);
        EXPECT_EQ(s.GetUsrState(77, kDeviceChannel), 0);
    }
    EXPECT_TRUE(s.TakeDropped().empty());
}

TEST(LiveStoreBounds, ClientsAndChannelsAreBoundedLeastRecentlyUsedFirst)
{
    TestClock clock;
    CQaxLiveData s;
    ASSERT_EQ(Ask(s, kDevice, kDeviceChannel), 1);
    // A LAN host names a new client and channel every second.
    const uint32_t lanRequests = 200;
    for (uint32_t i = 0; i < lanRequests; ++i) {
        clock.Advance(1);
        EXPECT_EQ(AskFromLan(s, 1000 + i, 0x9000 + i), 1);
    }
    EXPECT_EQ(s.ClientCount(), 1u + LIVE_LAN_CLIENTS_MAX);
    EXPECT_EQ(s.ChannelCount(), 1u + LIVE_LAN_CHANNELS_MAX);
    EXPECT_EQ(s.GetBufTime(kDeviceChannel), 0) << "the device's channel is gone";
    for (uint32_t i = lanRequests - LIVE_LAN_CHANNELS_MAX; i < lanRequests; ++i)
        EXPECT_EQ(s.GetBufTime(0x9000 + i), 0) << "a recent LAN channel went before an older one";
    std::vector<uint32_t> dropped = s.TakeDropped();
    EXPECT_EQ(dropped.size(), (size_t)(lanRequests - LIVE_LAN_CHANNELS_MAX));
    EXPECT_FALSE(Has(dropped, kDeviceChannel));
    EXPECT_TRUE(s.TakeDropped().empty()) << "dropped channels are handed over once";

    // The device fills every channel: the LAN host's go first, then the
    // device's own least recently asked.
    for (uint32_t i = 0; i < 20; ++i) {
        clock.Advance(1);
        EXPECT_EQ(Ask(s, 2000 + i, 0xA000 + i), 1);
    }
    EXPECT_EQ(s.ChannelCount(), (unsigned)LIVE_CHANNELS_MAX);
    EXPECT_LE(s.ClientCount(), (unsigned)LIVE_CLIENTS_MAX);
    dropped = s.TakeDropped();
    EXPECT_TRUE(Has(dropped, kDeviceChannel));
    for (uint32_t i = 20 - LIVE_CHANNELS_MAX; i < 20; ++i)
        EXPECT_EQ(s.GetBufTime(0xA000 + i), 0);
    // With every channel the device's, a LAN host gets none.
    EXPECT_EQ(AskFromLan(s, 3000, 0xB000), -1);
    EXPECT_EQ(s.ChannelCount(), (unsigned)LIVE_CHANNELS_MAX);
    EXPECT_EQ(s.GetBufTime(0xB000), -1);
}

TEST(LiveStoreBounds, ChannelsNobodyAsksForAreReleasedWithoutASegment)
{
    TestClock clock;
    CQaxLiveData s;
    ASSERT_EQ(AskFromLan(s, 40, 0xC001), 1);
    ASSERT_EQ(Ask(s, kDevice, kDeviceChannel), 1);
    clock.Advance(60);
    // The device's player polls its channel's state; nobody asks for the other.
    EXPECT_EQ(s.GetUsrState(kDevice, kDeviceChannel), 404);
    clock.Advance(LIVE_IDLE_RELEASE_SEC - 61);
    EXPECT_EQ(s.ReleaseIdle(), 0) << "released before its time";
    clock.Advance(1);
    EXPECT_EQ(s.ReleaseIdle(), 1);
    EXPECT_EQ(s.GetBufTime(0xC001), -1);
    EXPECT_EQ(s.GetBufTime(kDeviceChannel), 0);
    {
        CLiveRequestOrigin lan(true);
        EXPECT_EQ(s.GetUsrState(40, 0xC001), LIVE_STATE_IDLE);
    }
    EXPECT_EQ(s.TakeDropped(), std::vector<uint32_t>{0xC001});
    // Once the device stops asking, its channel goes the same way.
    clock.Advance(LIVE_IDLE_RELEASE_SEC);
    EXPECT_EQ(s.ReleaseIdle(), 1);
    EXPECT_EQ(s.GetUsrState(kDevice, kDeviceChannel), LIVE_STATE_IDLE);
}
