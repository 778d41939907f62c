// libFuzzer entry for one target, chosen at build time (QIRO_FUZZ_NAME).
// With QIRO_FUZZ_SEED_DIR set, the target's seeds are written there first,
// so a run can start from valid datagrams (pass the same folder as corpus).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzTargets.h"

namespace {

const stFuzzTarget* Target()
{
    static const stFuzzTarget* t = [] {
        for (const stFuzzTarget& x : QiroFuzzTargets())
            if (strcmp(x.name, QIRO_FUZZ_NAME) == 0)
                return &x;
        return (const stFuzzTarget*)nullptr;
    }();
    return t;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!Target()) {
        fprintf(stderr, "no fuzz target named %s\n", QIRO_FUZZ_NAME);
        abort();
    }
    const char* dir = getenv("QIRO_FUZZ_SEED_DIR");
    if (!dir || !*dir)
        return 0;
    std::vector<FuzzBytes> seeds = Target()->seeds();
    FuzzBytes all;
    for (size_t i = 0; i <= seeds.size(); ++i) {
        // Each seed alone, and all of them in one input.
        const FuzzBytes& s = i < seeds.size() ? seeds[i] : all;
        std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(s.data(), 1, s.size(), f);
            fclose(f);
        }
        if (i < seeds.size())
            all.insert(all.end(), s.begin(), s.end());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Target()->run(data, size);
}
