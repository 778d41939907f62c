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

// Engines and the address server get two seconds to leave on their own
// before they are asked with SIGTERM; the destructor kills after 15 s.
class CChild : public qirotest::CChildProc {
public:
    explicit CChild(const std::vector<std::string>& argv) : CChildProc(argv, {15000, 2000}) {}
};

} // namespace ucmptest
