#pragma once
// TreeKey: the 16-byte MD5 digest that names a live data block. Keys order
// by the bytewise comparison of their 16 bytes.
struct TreeKey {
    unsigned char md5[16];
};

static_assert(sizeof(TreeKey) == 16, "TreeKey is the bare 16-byte digest");
