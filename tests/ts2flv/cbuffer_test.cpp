// The growable buffer under the converter's input, frames and output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CBuffer.h"

namespace {

// Random appends, reserved writes and reads against a plain model: the bytes
// come out as they went in, and the array never holds more than twice what
// is waiting plus what one append brings.
TEST(CBuffer, KeepsOrderAndStaysWithinTwiceWhatWaits)
{
    std::mt19937 rng(19);
    for (int start : {0, 1, 64, 4096}) {
        SCOPED_TRACE(start);
        CBuffer b(start);
        std::vector<unsigned char> model; // model[head..] waits
        size_t head = 0;
        unsigned char next = 0;
        size_t most = 0;
        for (int op = 0; op < 20000; ++op) {
            int kind = (int)(rng() % 3);
            if (kind == 0) {
                std::vector<unsigned char> in(rng() % 3000);
                for (auto& c : in)
                    c = next++;
                ASSERT_EQ(b.add(in.data(), (int)in.size()), 0);
                model.insert(model.end(), in.begin(), in.end());
            } else if (kind == 1) {
                int n = (int)(rng() % 3000);
                unsigned char* p = b.reserve(n);
                ASSERT_NE(p, nullptr);
                int used = n ? (int)(rng() % (unsigned)(n + 1)) : 0;
                for (int i = 0; i < used; ++i) {
                    p[i] = next;
                    model.push_back(next++);
                }
                b.commit(used);
            } else {
                int n = (int)(rng() % 5000);
                int waiting = (int)(model.size() - head);
                int take = std::min(n, waiting);
                ASSERT_EQ(b.size(), waiting);
                if (take > 0) {
                    ASSERT_EQ(memcmp(b.data(), model.data() + head, (size_t)take), 0) << op;
                }
                EXPECT_EQ(b.consume(n), take);
                head += (size_t)take;
            }
            most = std::max(most, model.size() - head);
            ASSERT_LE((size_t)b.capacity(), std::max<size_t>((size_t)start, 2 * (most + 3000)));
        }
        ASSERT_EQ(b.size(), (int)(model.size() - head));
        if (model.size() > head) {
            EXPECT_EQ(memcmp(b.data(), model.data() + head, model.size() - head), 0);
        }
    }
}

// A reader that drains late: 16 MB appended in transport-sized pieces, then
// read back a little at a time while more arrives. The array ends up a small
// multiple of what waited, and every byte is read once in order.
TEST(CBuffer, LateReaderGetsEveryByteOnceWithBoundedGrowth)
{
    CBuffer b(1024000);
    const int total = 16 << 20;
    unsigned char piece[1316];
    int written = 0, read = 0;
    while (written < total) {
        for (int i = 0; i < 1316; ++i)
            piece[i] = (unsigned char)((written + i) * 7);
        ASSERT_EQ(b.add(piece, 1316), 0);
        written += 1316;
    }
    EXPECT_LE(b.capacity(), 2 * written);
    const int waited = b.size();
    while (b.size() > 0) {
        int n = std::min(b.size(), 4096);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(b.data()[i], (unsigned char)((read + i) * 7));
        b.consume(n);
        read += n;
        // Appends while draining reuse the room read out ahead of them.
        if (read % (1 << 20) < 4096 && written < 2 * total) {
            for (int i = 0; i < 1316; ++i)
                piece[i] = (unsigned char)((written + i) * 7);
            ASSERT_EQ(b.add(piece, 1316), 0);
            written += 1316;
        }
        ASSERT_LE(b.capacity(), 2 * waited);
    }
    EXPECT_EQ(read, written);
    EXPECT_EQ(b.consume(10), 0);
    EXPECT_EQ(b.add(nullptr, 1), -1);
    EXPECT_EQ(b.add(piece, -1), -1);
    EXPECT_EQ(b.add(piece, 0), 0);
    EXPECT_EQ(b.reserve(-1), nullptr);
}

} // namespace
