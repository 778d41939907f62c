// The fuzz targets run in the ordinary tests as a bounded random loop: valid
// datagrams from each target's seeds, mutated (bytes flipped, cut, grown,
// length and count fields made large, records mixed and repeated) and fed
// in runs of a few. Bounded in count and time, and the same inputs on every
// run: a failure reports the iteration that broke a rule.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "FuzzInput.h"
#include "FuzzTargets.h"

namespace {

FuzzBytes Mutate(FuzzBytes rec, std::mt19937& rng)
{
    // rec is one record: flags, length, datagram.
    FuzzBytes d(rec.begin() + 3, rec.end());
    uint8_t flags = rec[0];
    switch (rng() % 7) {
    case 0: // flip a few bytes
        for (int i = 1 + (int)(rng() % 4); i > 0 && !d.empty(); --i)
            d[rng() % d.size()] ^= (uint8_t)(1 + rng() % 255);
        break;
    case 1: // cut short
        d.resize(rng() % (d.size() + 1));
        break;
    case 2: // grow with junk
        for (int i = (int)(rng() % 64); i > 0; --i)
            d.push_back((uint8_t)rng());
        break;
    case 3: // a large 32-bit field somewhere past the header
        if (d.size() >= 24) {
            size_t at = 12 + rng() % (d.size() - 15);
            uint32_t v = (uint32_t)rng();
            memcpy(&d[at], &v, 4);
        }
        break;
    case 4: // other flags
        flags = (uint8_t)rng();
        break;
    case 5: // a random type byte
        if (d.size() > 12)
            d[10 + rng() % 3] = (uint8_t)rng();
        break;
    default: // unchanged
        break;
    }
    // Keep the aiming and sealing often, so mutations reach the handlers.
    if (rng() % 4)
        flags |= FUZZ_SEAL | FUZZ_AIM;
    return FuzzRecord(flags, d);
}

class FuzzLoop : public ::testing::TestWithParam<stFuzzTarget> {};

TEST_P(FuzzLoop, MutatedDatagramsBreakNoRule)
{
    const stFuzzTarget& t = GetParam();
    std::vector<FuzzBytes> seeds = t.seeds();
    ASSERT_FALSE(seeds.empty());
    // Every seed as it is first.
    for (const FuzzBytes& s : seeds)
        t.run(s.data(), s.size());
    std::mt19937 rng(20240611u);
    const int kInputs = 4000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int done = 0;
    for (; done < kInputs && std::chrono::steady_clock::now() < end; ++done) {
        SCOPED_TRACE(std::string(t.name) + " input " + std::to_string(done));
        FuzzBytes input;
        for (int k = 1 + (int)(rng() % 8); k > 0; --k) {
            FuzzBytes r = seeds[rng() % seeds.size()];
            if (rng() % 5)
                r = Mutate(r, rng);
            input.insert(input.end(), r.begin(), r.end());
        }
        t.run(input.data(), input.size());
    }
    // A slow machine may cut the loop short, but not to nothing.
    EXPECT_GE(done, 200) << t.name;
}

INSTANTIATE_TEST_SUITE_P(Handlers, FuzzLoop, ::testing::ValuesIn(QiroFuzzTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
