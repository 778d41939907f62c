/*
 * Prints the message to stderr, flushes it, then aborts the process.
 */
#include "foundation/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace fnd {

void fatal(const std::string& what)
{
    fprintf(stderr, "platform: fatal: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

} // namespace fnd
