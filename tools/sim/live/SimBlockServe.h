#pragma once
// One data block served over the piece exchange, as a peer or data server
// that holds it does: a socket on a local virtual port, named by the block's
// MD5, whose buffer holds the whole block.
#include <string>

#include "UAsyncSocket.h"

namespace simlive {

class CSimBlockServe {
public:
    CSimBlockServe() = default;
    ~CSimBlockServe() = default; // the socket closes with it
    CSimBlockServe(const CSimBlockServe&) = delete;
    CSimBlockServe& operator=(const CSimBlockServe&) = delete;

    // 0 serving; -1 the bytes are empty or beyond the largest buffer; -2 the
    // socket could not be made on that port. bindValue: the piece
    // exchange's bind value (the channel's user count). maxSendBps: the
    // socket's send limit in bit/s (0: the transport's own, 10,000,000).
    int Start(const std::string& bytes, const unsigned char md5[16], int vport, unsigned bindValue = 1,
              int maxSendBps = 0);
    int VPort() const { return m_nVPort; }

private:
    CUAsyncSocket m_Sock;
    int m_nVPort = 0;
};

// The MD5 of bytes into out (16 bytes).
void SimMd5(const std::string& bytes, unsigned char out[16]);

} // namespace simlive
