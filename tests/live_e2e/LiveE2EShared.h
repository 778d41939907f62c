#pragma once
// What the end-to-end live tests share: the channel's tracker and data
// servers on the aliases NET.1 (tracker) and NET.2-.4, and the check of
// what a player fetched against what the channel's source cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "LiveSimProcs.h"
#include "QiroChildProc.h"

namespace qirotest {

// The simulator's command server as the tracker of channel number id
// (blocks in dir/track, the data servers NET.2-.4 as its sources). net: the
// first three bytes, "127.17.60". A tracker started again with the same
// directory numbers the blocks as before.
inline std::unique_ptr<CChildProc> StartTracker(const std::string& sim, const std::string& net,
                                                const std::string& id, CSimChannel& ch)
{
    std::vector<std::string> tracker = {sim, "live", "cmdserver", "--addr", net + ".1", "--port", "8002",
                                        "--channel", id + "=" + ch.Dir() + "/track", "--push-blocks"};
    for (int x = 2; x <= 4; x++) {
        tracker.push_back("--source");
        tracker.push_back(id + "=" + net + "." + std::to_string(x) + ":8091:1");
    }
    std::unique_ptr<CChildProc> p(new CChildProc(tracker, {15000, 0}));
    EXPECT_NE(p->WaitFor("READY", 30000), "") << "tracker";
    return p;
}

// The tracker, and the data servers NET.2-.4 in ch.
inline std::unique_ptr<CChildProc> StartTrackerAndServers(const std::string& sim, const std::string& net,
                                                          const std::string& id, CSimChannel& ch)
{
    std::unique_ptr<CChildProc> p = StartTracker(sim, net, id, ch);
    // The data servers learn their address from the tracker's engine.
    ch.StartServers({net + ".2", net + ".3", net + ".4"}, {"--server", net + ".1", "--server-port", "8002"});
    return p;
}

// Segments a player fetched, in order.
struct stFetched {
    std::vector<std::string> bytes; // every segment fetched, in order
    std::vector<uint32_t> numbers;  // their numbers in the ring
    std::vector<int> durations;     // their playlist durations (may be left empty)
    std::set<uint32_t> seen;
};

// Every fetched entry in order makes up the source's segments first..last
// without a gap: whole segments byte for byte, the first one possibly in
// early parts. Answers the number of source segments covered.
// jumps: how many times the source may move on by up to five blocks between
// two entries, as when the engine gave up a stalled block and skipped the
// oldest waiting ones; *skipped adds up the source segments jumped over.
inline int CheckAgainstSource(CSimChannel& ch, const stFetched& pl, int jumps = 0, int* skipped = nullptr)
{
    if (pl.bytes.empty())
        return 0;
    // Ring numbers follow one another: nothing was skipped.
    for (size_t i = 1; i < pl.numbers.size(); i++)
        EXPECT_EQ(pl.numbers[i], pl.numbers[i - 1] + 1) << "entry " << i;
    // Find the source segment the first whole entry is.
    size_t i = 0;
    std::string run;
    uint32_t s = 1;
    for (; s < 10000; s++) {
        std::string seg = ch.Segment(s);
        if (seg.empty())
            return 0;
        // The first entries may be early parts of this segment.
        size_t k = i;
        std::string acc;
        while (k < pl.bytes.size() && acc.size() < seg.size())
            acc += pl.bytes[k++];
        if (acc == seg) {
            i = k;
            break;
        }
    }
    // Which source segment a fetched entry is, for the report. The source
    // is read once: a run with many wrong entries must not read it again
    // for each (hundreds of megabytes every time, minutes on a busy machine).
    std::vector<std::string> source;
    auto which = [&](const std::string& bytes) {
        if (source.empty())
            for (uint32_t k = 1; k < 10000; k++) {
                source.push_back(ch.Segment(k));
                if (source.back().empty())
                    break;
            }
        for (size_t k = 0; k < source.size() && !source[k].empty(); k++)
            if (source[k] == bytes)
                return std::to_string(k + 1);
        return std::string("none");
    };
    int covered = 1;
    for (; i < pl.bytes.size(); i++) {
        std::string seg = ch.Segment(++s);
        if (jumps > 0 && pl.bytes[i] != seg)
            for (uint32_t ahead = 1; ahead <= 15; ahead++) {
                std::string later = ch.Segment(s + ahead);
                if (later.empty())
                    break;
                if (later == pl.bytes[i]) {
                    printf("entry %zu: the source moved on %u segments\n", i, ahead);
                    if (skipped)
                        *skipped += (int)ahead;
                    s += ahead;
                    seg = later;
                    jumps--;
                    break;
                }
            }
        EXPECT_TRUE(pl.bytes[i] == seg) << "entry " << i << " (ring number " << pl.numbers[i]
                                         << ") should be source segment " << s << " but is source segment "
                                         << which(pl.bytes[i]);
        if (i < pl.durations.size()) {
            EXPECT_EQ(pl.durations[i], 6) << "entry " << i;
        }
        covered++;
    }
    return covered;
}

} // namespace qirotest
