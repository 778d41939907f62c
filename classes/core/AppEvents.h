#pragma once
// Where the screens record their analytics events (an action, a label and a
// category): the application tracker of the video analytics service, which
// the start-up connects with setRecorder. Events before that, or without a
// recorder, go nowhere.
#include <functional>
#include <string>

class AppEvents {
public:
    using Recorder = std::function<void(const std::string& action, const std::string& label, const std::string& category)>;

    AppEvents() = delete;
    // Main loop.
    static void setRecorder(Recorder recorder);
    static void event(const std::string& action, const std::string& label, const std::string& category);
};
