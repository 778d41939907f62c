#pragma once
// The movie player's values and notification names. The numbers are the
// ones the application stores and compares.
#include <cstdint>
#include <string>
#include <vector>

namespace media {

enum class PlaybackState {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

// Load-state bits.
inline constexpr int kLoadStateUnknown = 0;
inline constexpr int kLoadStatePlayable = 1;
inline constexpr int kLoadStatePlaythroughOK = 2;
inline constexpr int kLoadStateStalled = 4;

enum class ScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

enum class SourceType { Unknown = 0, File = 1, Streaming = 2 };

// Media-type bits.
inline constexpr int kMediaTypeVideo = 1;
inline constexpr int kMediaTypeAudio = 2;

enum class FinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };

// Why a play failed: the "code" of the finish notification's "error".
enum class MediaError {
    None = 0,
    BadAddress = 1,   // not an http or https address
    FetchFailed = 2,  // the server refused, failed or answered outside 200-299
    NotAPlaylist = 3, // the reply is not an HLS playlist, or lists nothing
    Undecodable = 4,  // a segment is not a transport stream or holds no decodable media
};

// Notifications; the object is the player that posts them.
inline constexpr const char* kMoviePlayerLoadStateDidChange = "media.MoviePlayerLoadStateDidChange";
inline constexpr const char* kMoviePlayerPlaybackStateDidChange = "media.MoviePlayerPlaybackStateDidChange";
inline constexpr const char* kMoviePlayerNowPlayingMovieDidChange = "media.MoviePlayerNowPlayingMovieDidChange";
inline constexpr const char* kMovieMediaTypesAvailable = "media.MovieMediaTypesAvailable";
inline constexpr const char* kMovieSourceTypeAvailable = "media.MovieSourceTypeAvailable";
// userInfo: "reason" (FinishReason as a number) and, for an error, "error":
// {"code": MediaError, "message": text, "status": HTTP status or 0}.
inline constexpr const char* kMoviePlayerPlaybackDidFinish = "media.MoviePlayerPlaybackDidFinish";
inline constexpr const char* kFinishReasonKey = "reason";
inline constexpr const char* kFinishErrorKey = "error";

// A picture as RGBA bytes, rows top to bottom, opaque.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4
};

} // namespace media
