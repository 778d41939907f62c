#pragma once
// The sub-commands of "qiro-sim live". Each runs one server of its own on
// an engine instance of its own (the engine keeps process-wide state).

namespace simlive {

// qiro-sim live cmdserver [--addr IP] [--port P] [--key HEX | --key-len N]
int SimCmdServerMain(int argc, char** argv);
extern const char* g_SimCmdServerUsage;

} // namespace simlive
