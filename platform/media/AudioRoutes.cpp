/*
 * Keeps one process-wide flag, false at first, and posts a notification only when a call really
 * changes it.
 */
#include "media/AudioRoutes.h"

#include "foundation/NotificationCenter.h"

namespace media {

namespace {
bool g_available = false;
}

bool AudioRoutes::wirelessRoutesAvailable()
{
    return g_available;
}

void AudioRoutes::setWirelessRoutesAvailable(bool available)
{
    if (available == g_available)
        return;
    // Stored before posting, so an observer that asks back reads the new value.
    g_available = available;
    fnd::NotificationCenter::defaultCenter().post(kAudioRoutesDidChange);
}

} // namespace media
