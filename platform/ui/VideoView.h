#pragma once
// A view that shows a playing stream (the movie player's view). The screen
// server finds the one that shows and may let a browser play the stream
// itself under the screen's picture instead of receiving every video
// picture drawn into it. Main thread only.
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

struct VideoPlay {
    std::string address; // the stream's playlist ("" when nothing plays)
    bool playing = false;
    bool onDemand = false; // a position to keep to (a live stream has none)
    double time = 0;       // seconds
    ContentMode mode = ContentMode::ScaleAspectFit;
};

class VideoView : public View {
public:
    VideoView();
    ~VideoView() override;
    // What it shows now; false when it shows no stream.
    virtual bool videoPlay(VideoPlay* out) const = 0;
    // Every video view alive, in the order they were made.
    static const std::vector<VideoView*>& all();

protected:
    // A new picture of the stream: only the picture changed, so a listener
    // that leaves the video out of its pictures may skip it.
    void pictureChanged();
};

} // namespace ui
