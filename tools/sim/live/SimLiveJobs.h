#pragma once
// The sub-commands of "qiro-sim live". Each runs one server of its own on
// an engine instance of its own (the engine keeps process-wide state).

namespace simlive {

// qiro-sim live cmdserver [--addr IP] [--port P] [--key HEX | --key-len N]
int SimCmdServerMain(int argc, char** argv);
extern const char* g_SimCmdServerUsage;

// qiro-sim live dataserver --addr IP --dir DIR [...]
int SimDataServerMain(int argc, char** argv);
extern const char* g_SimDataServerUsage;

// qiro-sim live source --dir DIR [--fast --blocks N] [...]
int SimLiveSourceMain(int argc, char** argv);
extern const char* g_SimLiveSourceUsage;

} // namespace simlive
