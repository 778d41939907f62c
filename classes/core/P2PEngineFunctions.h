#pragma once
// The engine's six exported functions as the engine driver calls them. The
// table normally holds the engine's own functions; a test puts its own in
// place to play the engine's part on a virtual clock.
#include <functional>

struct P2PEngineFunctions {
    std::function<void()> MiniWebStop;
    std::function<void(const char* work, const char* app, const char* tmp)> SetMiniWebWorkPath;
    std::function<int(const char* localAddr)> MiniWebStart;
    std::function<int()> GetMiniWebRunState;
    std::function<int()> GetMiniWebPort;
    std::function<int(const char* command, int length)> GetP2PState;

    // The engine linked into the application.
    static P2PEngineFunctions engine();
};
