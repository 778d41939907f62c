#pragma once
// Live blocks as the tracker names them: the 16-byte MD5 of the block's
// content and a block number that counts 1..500 and then starts again at 1.
// The block entry records below are also wire layouts (227 replies, 230
// requests, swap packets).
#include <cstdint>

#include "QaxTreeKey.h"

enum {
    QAX_BLOCK_NUM_MAX = 500, // numbers run 1..500, then 1 again
};

// Download states of a listed block.
enum {
    QAX_BLK_FAILED = 1,
    QAX_BLK_ANNOUNCED = 2,
    QAX_BLK_LOADING = 3,
    QAX_BLK_DONE = 4,
    QAX_BLK_SKIPPED = 5, // a newer block was started after a time-out
};

#pragma pack(push, 1)
// A block as the tracker lists it (20 bytes).
struct stLTsBlockInfo {
    TreeKey md5;
    uint32_t dwNumber;
};

// A block with where and how far it is (28 bytes).
struct stLiveLocalBlockInfo {
    TreeKey md5;
    uint32_t dwNumber; // 1..500; 0: empty entry
    int32_t nPort;     // the virtual port its holder serves it on; -1 until known
    uint32_t dwState;
};
#pragma pack(pop)

static_assert(sizeof(stLTsBlockInfo) == 20, "block entries of 227 replies are 20 bytes");
static_assert(sizeof(stLiveLocalBlockInfo) == 28, "block entries of swap packets are 28 bytes");

// The number after n (1 after 500).
inline uint32_t QaxBlockNext(uint32_t n)
{
    return n >= QAX_BLOCK_NUM_MAX ? 1 : n + 1;
}

// Whether block number n counts as newer than d on the 1..500 circle: n > d
// by at most 249, or n < d by more than 250.
inline bool QaxBlockNewer(uint32_t n, uint32_t d)
{
    return (n > d && n - d <= 249) || (n < d && d - n > 250);
}

// A number a tracker or peer may name: 1..500.
inline bool QaxBlockNumberOk(uint32_t n)
{
    return n >= 1 && n <= QAX_BLOCK_NUM_MAX;
}

inline bool QaxSameKey(const TreeKey& a, const TreeKey& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.md5[i] != b.md5[i])
            return false;
    return true;
}

// The any-block entry: 20 bytes of 0xFE, asking for sources of the channel
// in general.
stLTsBlockInfo QaxAnyBlockEntry();
