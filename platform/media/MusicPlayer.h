#pragma once
// The application music player: only its volume is used, which the volume
// bar and gestures set and the device's buttons change. Main thread.
#include <string>

namespace media {

// Posted (object: the music player) when the volume changes, by the
// application or by the buttons, while notifications are being generated.
inline constexpr const char* kMusicPlayerVolumeDidChange = "media.MusicPlayerVolumeDidChange";

class MusicPlayer {
public:
    static MusicPlayer& applicationMusicPlayer();

    // 0 (silent) to 1.
    float volume() const { return m_volume; }
    // Clamped to 0..1.
    void setVolume(float volume);

    // Volume notifications go out between a begin and its end (they nest).
    void beginGeneratingPlaybackNotifications();
    void endGeneratingPlaybackNotifications();
    int generatingCount() const { return m_generating; }

    // Test hook: the device's volume buttons moved the volume.
    void injectHardwareVolume(float volume);
    // Test hook: back to the start state.
    void resetForTesting();

private:
    void change(float volume);

    float m_volume = 0.5f;
    int m_generating = 0;
};

} // namespace media
