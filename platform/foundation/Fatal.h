#pragma once
// Misuse that would otherwise hang or corrupt the application (a serial
// queue waiting on itself, the run loop driven from a foreign thread) stops
// the process with a message instead: a hang shows nothing, this shows where.
#include <string>

namespace fnd {

[[noreturn]] void fatal(const std::string& what);

} // namespace fnd
