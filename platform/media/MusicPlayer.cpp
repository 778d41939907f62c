/*
 * Keeps one volume for the process and posts a notification when it really changes. The setter and
 * the hardware hook share one path; the begin/end count gates only the posting.
 */
#include "media/MusicPlayer.h"

#include <algorithm>
#include <cmath>

#include "foundation/NotificationCenter.h"

namespace media {

MusicPlayer& MusicPlayer::applicationMusicPlayer()
{
    static MusicPlayer* player = new MusicPlayer();
    return *player;
}

void MusicPlayer::change(float volume)
{
    // NaN or infinity keeps the current volume, so nothing is posted; 1.7 becomes 1.
    float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : m_volume;
    if (v == m_volume)
        return;
    m_volume = v;
    if (m_generating > 0)
        fnd::NotificationCenter::defaultCenter().post(kMusicPlayerVolumeDidChange, this);
}

void MusicPlayer::setVolume(float volume)
{
    change(volume);
}

void MusicPlayer::injectHardwareVolume(float volume)
{
    change(volume);
}

void MusicPlayer::beginGeneratingPlaybackNotifications()
{
    m_generating++;
}

void MusicPlayer::endGeneratingPlaybackNotifications()
{
    if (m_generating > 0)
        m_generating--;
}

void MusicPlayer::resetForTesting()
{
    m_volume = 0.5f;
    m_generating = 0;
}

} // namespace media
