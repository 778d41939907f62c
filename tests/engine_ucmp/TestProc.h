#pragma once
// Child processes driven line by line over pipes, and a plain UDP socket on
// a loopback address, for the control-protocol tests.
#include <string>
#include <vector>

#include "QiroChildProc.h"
#include "QiroTestUdp.h"

namespace ucmptest {

using qirotest::Addr;
using qirotest::AddrText;
using qirotest::CUdp;
using qirotest::NowMs;

// Engines leave when their input closes and get ten seconds for it (a
// sanitizer build's exit can take seconds on a loaded machine) before they
// are asked with SIGTERM; the address server runs until SIGTERM, so it is
// asked at once. The destructor kills after 20 s.
class CChild : public qirotest::CChildProc {
public:
    explicit CChild(const std::vector<std::string>& argv, int termAfterMs = 10000)
        : CChildProc(argv, {20000, termAfterMs})
    {
    }
};

inline constexpr int kTermAtOnce = 0;

} // namespace ucmptest
