/*
 * Draws 32 bits from getrandom, or from std::random_device when that fails, and feeds the other
 * two functions from them.
 */
#include "QaxRandom.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdlib>
#include <mutex>
#include <random>

uint32_t QaxRandom32()
{
    uint32_t v = 0;
    for (;;) {
        ssize_t n = getrandom(&v, sizeof(v), 0);
        if (n == (ssize_t)sizeof(v))
            return v;
        // A signal can interrupt the call, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // A kernel without getrandom: the library's device source.
    static std::mutex lock;
    static std::random_device dev;
    std::lock_guard<std::mutex> l(lock);
    return (uint32_t)dev();
}

int QaxRand()
{
    // Clearing the top bit keeps the int non-negative.
    return (int)(QaxRandom32() & 0x7fffffffu);
}

void QaxSeedRand()
{
    srand((unsigned)QaxRandom32());
}
