#pragma once
// The 16-byte MD5 that names a data block of a live channel.
struct TreeKey {
    unsigned char szMD5[16];
};
static_assert(sizeof(TreeKey) == 16, "a block key is its 16 digest bytes");
