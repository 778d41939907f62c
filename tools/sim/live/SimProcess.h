#pragma once
// What every long-running "qiro-sim live" server shares: ending on SIGINT or
// SIGTERM (or "quit" on stdin), reading control lines from stdin without
// blocking, and starting its engine on one address.
#include <csignal>
#include <string>
#include <vector>

namespace simlive {

// From now on SIGINT and SIGTERM set the stop flag.
void SimCatchStopSignals();
bool SimStopAsked();

// Control lines from stdin. Once stdin has closed, the server runs on.
class CSimStdin {
public:
    // Waits up to ms for input; the complete lines read, in order.
    std::vector<std::string> Lines(int ms);

private:
    bool m_bOpen = true;
    std::string m_Pending;
};

// Starts the process's engine on addr:port (server: where it learns its
// public address, or none). 0 started; otherwise prints why on stderr as
// "qiro-sim live WHO: ..." and answers 1 (the engine is cleaned up).
int SimStartEngine(const std::string& addr, long port, const char* server, long serverPort, const char* who);

} // namespace simlive
