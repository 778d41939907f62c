#pragma once
// MD5 message digest (RFC 1321). Finish does not reset: call Init before
// the next digest.
#include <cstdint>

struct stQaxMd5Ctx {
    uint64_t nBits;
    uint32_t state[4];
    unsigned char block[64];
};

class CQaxMd5 {
public:
    CQaxMd5();
    ~CQaxMd5();
    CQaxMd5(const CQaxMd5&) = delete;
    CQaxMd5& operator=(const CQaxMd5&) = delete;

    void Init();
    void Append(const unsigned char* data, int length);
    void Finish(unsigned char out[16]);

private:
    void Transform(const unsigned char block[64]);

    stQaxMd5Ctx* m_pCtx;
};
