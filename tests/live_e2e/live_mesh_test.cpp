// Viewers of one channel feed each other. Four engines, each a device of
// its own in a network namespace the test makes (wide-area addresses on
// one bridge, so no LAN discovery), watch one channel that three data
// servers carry; the simulator's tracker, as it answers address requests,
// lists the channel's other viewers. Every player fetches every segment
// from its engine, byte for byte the source's, and the engines take pieces
// from each other, as the nftables counters in their namespaces show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include "LiveMeshLab.h"
#include "TestWait.h"

using qirotest::CMeshLab;

namespace {

const int kViewers = 4;
const size_t kEntriesEach = 9; // three blocks' worth after the start

std::string Report(CMeshLab& lab)
{
    std::string r;
    for (int i = 0; i < lab.Viewers(); ++i) {
        qirotest::stMeshBytes b = lab.Net().Bytes(i);
        r += "viewer " + std::to_string(i) + ": " + lab.Viewer(i).lastState + ", " +
             std::to_string(lab.Play(i).entries.size()) + " entries, bytes from servers " + std::to_string(b.servers) +
             ", from peers " + std::to_string(b.peers) + " (pieces " + std::to_string(b.peerPieces) + ")\n";
    }
    return r;
}

} // namespace

TEST(LiveMesh, ViewersListedByTheTrackerFetchPiecesFromEachOther)
{
    SKIP_UNLESS_NETNS();
    qirotest::stMeshLabOpts o;
    o.sim = QIRO_SIM;
    o.engine = QIRO_ENGINE;
    o.dir = std::string(QIRO_BINARY_DIR) + "/live_mesh_" + std::to_string(getpid());
    o.tag = "mt";
    o.viewers = kViewers;
    o.sourceArgs = {"--fast", "--blocks", "40", "--speed", "2", "--kbps", "300", "--size", "320x180"};
    CMeshLab lab(o);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    ASSERT_TRUE(lab.StartService()) << lab.Error();
    ASSERT_TRUE(lab.StartSource()) << lab.Error();
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            lab.Drain();
            return lab.Blocks() > 0;
        },
        240000))
        << "the source released no block";

    // The viewers come one after another, each once the one before plays.
    for (int i = 0; i < kViewers; ++i) {
        lab.StartViewer(i);
        ASSERT_TRUE(qtest::WaitUntil(
            [&] {
                lab.Drain();
                return lab.Viewer(i).player != nullptr;
            },
            240000))
            << Report(lab);
    }

    // Every player gets on, and pieces go between the viewers.
    int fed = 0;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            lab.Drain();
            fed = 0;
            bool enough = true;
            for (int i = 0; i < kViewers; ++i) {
                fed += lab.Net().Bytes(i).peerPieces > 0 ? 1 : 0;
                enough = enough && lab.Play(i).entries.size() >= kEntriesEach;
            }
            if (!enough || fed < 2)
                usleep(500000); // each look runs nft in every namespace: look twice a second
            return enough && fed >= 2;
        },
        600000))
        << Report(lab);
    printf("%s", Report(lab).c_str());
    lab.StopViewers();

    std::map<std::string, uint32_t> src = lab.SourceSegments();
    for (int i = 0; i < kViewers; ++i) {
        SCOPED_TRACE("viewer " + std::to_string(i));
        qirotest::stMeshPlay p = lab.Play(i);
        qirotest::stMeshCheck c = lab.Check(p, src);
        EXPECT_EQ(c.wrong, 0) << "entries not the source's segments in order";
        EXPECT_EQ(c.gaps, 0) << "entries the player never got";
        EXPECT_GE(c.whole, (int)kEntriesEach - 2);
        EXPECT_EQ(p.httpErrors, 0);
    }
}
