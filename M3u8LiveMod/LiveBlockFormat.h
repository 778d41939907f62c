#pragma once
// The data-block format of live channels: a header that lists up to five
// transport-stream segments with their MD5s and durations, then the segment
// bytes. Two layouts exist; all fields are little-endian.
//
// New layout (48-byte header, then one 108-byte entry per segment):
//   0 u16 magic 0x533C | 2 u16 magic 0x5209 | 4 u32 (unused) | 8 (unused)
//   12 u16 entry count | 14 (unused) | 16 u32 first part of the length
//   20 u32 second part | 24 u32 block length (= the two parts, 204801..5242640)
//   28 u32 (unused) | 32 (unused)
//   entry: 0 u16 tag 10001 | 4 MD5[16] | 20 u32 offset from the end of the
//   48-byte header | 24 u32 length | 28 i32 must not be positive |
//   72 u32 duration (5..16 s, else taken as 5)
//
// Old layout (224-byte header): 8 u32 entry count (at most 3); entries of 68
// bytes from 12: 0 MD5[16] | 24 u32 duration | 60 u32 offset from the end of
// the 224-byte header | 64 u32 length; 216 u32 block length - 224;
// 220 u32 block length (204801..5242879). A receiver keeps 16 zero bytes in
// front of an old-layout block.

enum {
    LIVE_BLK_MAGIC1 = 0x533C,
    LIVE_BLK_MAGIC2 = 0x5209,
    LIVE_BLK_HDR_LEN = 48,
    LIVE_BLK_COUNT_AT = 12,
    LIVE_BLK_PART1_AT = 16,
    LIVE_BLK_PART2_AT = 20,
    LIVE_BLK_LEN_AT = 24,
    LIVE_BLK_ENTRY_LEN = 108,
    LIVE_BLK_ENTRY_TAG = 10001,
    LIVE_ENT_MD5_AT = 4,
    LIVE_ENT_OFFSET_AT = 20,
    LIVE_ENT_LENGTH_AT = 24,
    LIVE_ENT_CHECK_AT = 28,
    LIVE_ENT_DURATION_AT = 72,
    LIVE_BLK_MIN_LEN = 204801,
    LIVE_BLK_MAX_LEN = 5242640,
    LIVE_BLK_MAX_SEGS = 5,

    LIVE_OLD_HDR_LEN = 224,
    LIVE_OLD_COUNT_AT = 8,
    LIVE_OLD_ENTRIES_AT = 12,
    LIVE_OLD_ENTRY_LEN = 68,
    LIVE_OLD_DURATION_AT = 24,
    LIVE_OLD_OFFSET_AT = 60,
    LIVE_OLD_LENGTH_AT = 64,
    LIVE_OLD_REST_AT = 216,
    LIVE_OLD_LEN_AT = 220,
    LIVE_OLD_MAX_SEGS = 3,
    LIVE_OLD_MIN_LEN = 204801,
    LIVE_OLD_MAX_LEN = 5242879,
    LIVE_OLD_PREFIX = 16,

    LIVE_BLK_READ_HDR = 1024, // header bytes a receiver reads
    LIVE_SEG_MIN_DUR = 5,
    LIVE_SEG_MAX_DUR = 16,
    LIVE_TS_PACKET = 188,
};
