#pragma once
// Whether a wireless audio and video route (a receiver on the network) is
// available: the volume view shows its route button only then. No such
// receiver exists here; tests and a front end switch it. Main thread.

namespace media {

// Posted (no object) when the availability changes.
inline constexpr const char* kAudioRoutesDidChange = "media.AudioRoutesDidChange";

class AudioRoutes {
public:
    static bool wirelessRoutesAvailable();
    static void setWirelessRoutesAvailable(bool available);
};

} // namespace media
