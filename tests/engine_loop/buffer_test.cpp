/*
 * Exercises a fixed-size byte ring buffer and the page pools its storage comes from. Known byte
 * patterns are written and read back, so lost, repeated or reordered bytes show up as a mismatch,
 * including across the wrap point. The pool test clears both shared pools before it sets their
 * page sizes, and clears them again once its buffers are deleted. The last test runs one writer
 * thread against one reader and relies on partial writes and reads to make progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CQaxBuffer.h"
#include "CQaxPeerPools.h"

using QaxNet::CQaxBuffer;

namespace {

// Since 7 and 256 share no factor, the bytes repeat only after 256 positions, so a shift by fewer
// bytes is noticed. Different seeds tell old data from new.
std::vector<unsigned char> Pattern(int n, int seed)
{
    std::vector<unsigned char> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = (unsigned char)(i * 7 + seed);
    return v;
}

} // namespace

TEST(QaxBuffer, PartialAndAllOrNothingWrites)
{
    std::unique_ptr<CQaxBuffer> b(new CQaxBuffer(45000));
    auto src = Pattern(50000, 1);
    // With a last argument of 1 the write is all or nothing: 50000 bytes do not fit in 45000, so
    // nothing is stored. With 0 the same call stores the 45000 that fit.
    EXPECT_EQ(b->Write(50000, src.data(), 1), 0);
    EXPECT_EQ(b->GetBufedByte(), 0);
    EXPECT_EQ(b->Write(50000, src.data(), 0), 45000);
    EXPECT_EQ(b->GetBufedByte(), 45000);
    EXPECT_EQ(b->GetFreeByte(), 0);
    EXPECT_EQ(b->Write(1, src.data(), 0), 0); // full

    std::vector<unsigned char> out(50000);
    EXPECT_EQ(b->Read(50000, out.data()), 45000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 45000, src.begin()));
    EXPECT_EQ(b->Read(10, out.data()), 0); // empty
}

TEST(QaxBuffer, WriteAndReadWrapAroundTheEnd)
{
    std::unique_ptr<CQaxBuffer> b(new CQaxBuffer(45000));
    auto fill = Pattern(44990, 3);
    std::vector<unsigned char> sink(45000);
    ASSERT_EQ(b->Write(44990, fill.data(), 0), 44990);
    ASSERT_EQ(b->Read(44980, sink.data()), 44980);
    // Write position 10 bytes before the end, 10 bytes buffered.
    auto fresh = Pattern(30, 101);
    // Ten bytes go to the end of the storage and the other 20 to its start. The read then crosses
    // the same point: 10 old bytes first, then the 30 new ones.
    EXPECT_EQ(b->Write(30, fresh.data(), 1), 30);
    EXPECT_EQ(b->GetBufedByte(), 40);
    std::vector<unsigned char> out(40);
    EXPECT_EQ(b->Read(40, out.data()), 40);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, fill.end() - 10));
    EXPECT_TRUE(std::equal(out.begin() + 10, out.end(), fresh.begin()));
    EXPECT_EQ(b->GetFreeByte(), 45000);
}

TEST(QaxBuffer, BadArgumentsAndSizes)
{
    char c[16] = {};
    // A size of 1000 gives an object that answers -1 to each call here, so callers must be ready
    // for a buffer that never works.
    std::unique_ptr<CQaxBuffer> none(new CQaxBuffer(1000));
    EXPECT_EQ(none->Write(10, c, 0), -1);
    EXPECT_EQ(none->Read(10, c), -1);
    EXPECT_EQ(none->GetFreeByte(), -1);

    std::unique_ptr<CQaxBuffer> b(new CQaxBuffer(90000));
    EXPECT_EQ(b->GetFreeByte(), 90000);
    EXPECT_EQ(b->Write(10, nullptr, 0), -1);
    EXPECT_EQ(b->Write(0, c, 0), -1);
    EXPECT_EQ(b->Write(-1, c, 0), -1);
    EXPECT_EQ(b->Read(-1, c), -1);
    EXPECT_EQ(b->Read(4, nullptr), -1);
    ASSERT_EQ(b->Write(16, c, 0), 16);
    // A zero-length read returns 0, unlike a zero-length write, which is an error.
    EXPECT_EQ(b->Read(0, c), 0); // nothing moves
    EXPECT_EQ(b->GetBufedByte(), 16);
    EXPECT_EQ(b->Clear(), 0);
    EXPECT_EQ(b->GetBufedByte(), 0);
    EXPECT_EQ(b->GetFreeByte(), 90000);
}

TEST(QaxBuffer, BlocksAreRecycledThroughThePools)
{
    // Start from empty pools (earlier tests in this process may have left
    // free pages of the default size).
    QaxNet::CQaxPeerPools::sm_SendBufPool.Clear();
    QaxNet::CQaxPeerPools::sm_RecvBufPool.Clear();
    QaxNet::CQaxPeerPools::sm_SendBufPool.SetPageSize(450000);
    QaxNet::CQaxPeerPools::sm_RecvBufPool.SetPageSize(900000);
    // One block fewer than 450000 / 45000 = 10, so a page cannot be sized by the buffer bytes
    // alone.
    EXPECT_EQ(QaxNet::CQaxPeerPools::sm_SendBufPool.BlocksPerPage(), 9u);
    std::vector<CQaxBuffer*> v;
    // Six buffers of each size, fewer than the nine a page holds, so one page per pool is enough.
    for (int i = 0; i < 12; ++i)
        v.push_back(new CQaxBuffer(i % 2 ? 45000 : 90000));
    for (CQaxBuffer* b : v) {
        char x = 'x';
        EXPECT_EQ(b->Write(1, &x, 1), 1);
        delete b;
    }
    v.clear();
    // Every block went back: nine more buffers of each size fill exactly the
    // one page each pool has, with no second page.
    for (int i = 0; i < 18; ++i)
        v.push_back(new CQaxBuffer(i % 2 ? 45000 : 90000));
    EXPECT_EQ(QaxNet::CQaxPeerPools::sm_SendBufPool.FullPages(), 1u);
    EXPECT_EQ(QaxNet::CQaxPeerPools::sm_SendBufPool.AvailablePages(), 0u);
    EXPECT_EQ(QaxNet::CQaxPeerPools::sm_RecvBufPool.FullPages(), 1u);
    EXPECT_EQ(QaxNet::CQaxPeerPools::sm_RecvBufPool.AvailablePages(), 0u);
    for (CQaxBuffer* b : v)
        delete b;
    QaxNet::CQaxPeerPools::sm_SendBufPool.Clear();
    QaxNet::CQaxPeerPools::sm_RecvBufPool.Clear();
    // A buffer made after the pools were emptied must still get storage.
    std::unique_ptr<CQaxBuffer> again(new CQaxBuffer(45000));
    EXPECT_EQ(again->GetFreeByte(), 45000);
}

// The byte at stream position p is p % 251, so each side can work out the expected value from its
// own count, with no shared copy. Neither chunk size is a multiple of 251, so a skipped or
// repeated chunk breaks the pattern.
TEST(QaxBuffer, StreamThroughConcurrentWriterAndReader)
{
    std::unique_ptr<CQaxBuffer> b(new CQaxBuffer(45000));
    const int total = 2000000;
    // Either side that sees an error stops both, so a fault fails the test
    // instead of leaving the other side waiting.
    std::atomic<bool> stop{false};
    std::atomic<int> writeError{0};
    std::thread writer([&] {
        int sent = 0;
        unsigned char chunk[1500];
        while (sent < total && !stop.load()) {
            int n = std::min((int)sizeof(chunk), total - sent);
            for (int i = 0; i < n; ++i)
                chunk[i] = (unsigned char)((sent + i) % 251);
            int w = b->Write(n, chunk, 0);
            if (w < 0) {
                writeError = w;
                stop = true;
                break;
            }
            // Advance only by what was accepted; the next round rebuilds the rest from the new
            // position. A full buffer returns 0, which is not an error.
            sent += w;
            if (w == 0)
                std::this_thread::yield();
        }
    });
    int got = 0;
    int readError = 0;
    unsigned char in[4000];
    bool ok = true;
    while (got < total && ok && !stop.load()) {
        int r = b->Read(sizeof(in), in);
        if (r < 0) {
            readError = r;
            break;
        }
        for (int i = 0; i < r; ++i)
            ok = ok && in[i] == (unsigned char)((got + i) % 251);
        got += r;
        if (r == 0)
            std::this_thread::yield();
    }
    // Must come before the join: if the reader left early, the writer could otherwise loop forever
    // on a full buffer.
    stop = true;
    writer.join();
    EXPECT_EQ(writeError.load(), 0);
    EXPECT_EQ(readError, 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, total);
}
