// The music player's volume and its notifications, and the audio routes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/NotificationCenter.h"
#include "media/AudioRoutes.h"
#include "media/MusicPlayer.h"

using media::MusicPlayer;

namespace {

// Counts what the shared music player and the static audio routes post to the default notification
// center. Counter registers itself on construction and unregisters on destruction, so its scope is
// the span it counts. Player and routes are process-wide state: the player test begins with a
// reset, and the routes test ends with its flag false again.
class Counter {
public:
    Counter(const char* name, const void* sender = nullptr)
    {
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, name,
            [this](const fnd::Notification& n) {
                m_count++;
                m_last = n.object;
            },
            sender);
    }
    // The observer writes through this, so it has to be gone before the object is. Registration
    // and removal use the same address as key.
    ~Counter() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    int count() const { return m_count; }
    const void* last() const { return m_last; }

private:
    int m_count = 0;
    const void* m_last = nullptr;
};

} // namespace

TEST(MusicPlayer, VolumeIsClampedAndAnnouncedOnlyWhileNotificationsAreGenerated)
{
    MusicPlayer& m = MusicPlayer::applicationMusicPlayer();
    m.resetForTesting();
    EXPECT_EQ(&m, &MusicPlayer::applicationMusicPlayer());
    Counter changes(media::kMusicPlayerVolumeDidChange, &m);

    struct Case {
        float set;
        float want;
    } cases[] = {{0.25f, 0.25f}, {1.7f, 1.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    // 1.7 ends as 1 and -0.2 as 0. NaN compares false with both bounds, so a plain clamp could let
    // it through; it has to end as 0.
    for (const Case& c : cases) {
        m.setVolume(c.set);
        EXPECT_EQ(m.volume(), c.want) << c.set;
    }
    EXPECT_EQ(changes.count(), 0) << "not generating notifications yet";

    m.beginGeneratingPlaybackNotifications();
    m.beginGeneratingPlaybackNotifications();
    EXPECT_EQ(m.generatingCount(), 2);
    m.setVolume(0.6f);
    m.injectHardwareVolume(0.7f); // the device's buttons
    m.setVolume(0.7f);            // no change, no notification
    // 0.6 and the hardware's 0.7 count; setting 0.7 again does not.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.last(), &m);
    m.endGeneratingPlaybackNotifications();
    m.setVolume(0.1f);
    EXPECT_EQ(changes.count(), 3) << "begins nest";
    m.endGeneratingPlaybackNotifications();
    // The count stops at 0. At -1, the next begin would reach only 0 and announce nothing.
    m.endGeneratingPlaybackNotifications(); // one end too many is harmless
    EXPECT_EQ(m.generatingCount(), 0);
    m.injectHardwareVolume(0.9f);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FLOAT_EQ(m.volume(), 0.9f);
}

TEST(AudioRoutes, AChangeOfWirelessRoutesIsAnnouncedOnce)
{
    Counter changes(media::kAudioRoutesDidChange);
    EXPECT_FALSE(media::AudioRoutes::wirelessRoutesAvailable());
    media::AudioRoutes::setWirelessRoutesAvailable(true);
    media::AudioRoutes::setWirelessRoutesAvailable(true);
    EXPECT_TRUE(media::AudioRoutes::wirelessRoutesAvailable());
    media::AudioRoutes::setWirelessRoutesAvailable(false);
    // False to true and true to false make two; the repeated true adds none.
    EXPECT_EQ(changes.count(), 2);
}
