#pragma once
// The bytes of one received data block. Shared and reference-counted: the
// data connection that fills it holds one reference, and every segment
// record that points into it (in a posted message, in a channel's ring, in a
// copy handed to a reader) holds another, so the bytes stay valid for as long
// as any segment can still be read, whatever the order in which connections
// and ring entries go away.
#include <cstdint>
#include <memory>
#include <new>

class CQaxBlockBuf {
public:
    // A zeroed buffer of len bytes (1 .. 16 MiB); null when len is out of
    // range or the memory cannot be had.
    static std::shared_ptr<CQaxBlockBuf> New(int64_t len)
    {
        if (len < 1 || len > (16 << 20))
            return nullptr;
        std::shared_ptr<CQaxBlockBuf> b(new (std::nothrow) CQaxBlockBuf());
        if (!b)
            return nullptr;
        b->m_pData.reset(new (std::nothrow) unsigned char[(size_t)len]());
        if (!b->m_pData)
            return nullptr;
        b->m_nLen = (int)len;
        return b;
    }

    unsigned char* Data() { return m_pData.get(); }
    const unsigned char* Data() const { return m_pData.get(); }
    int Len() const { return m_nLen; }

    // Whether [p, p + len) lies inside the buffer.
    bool Holds(const unsigned char* p, int64_t len) const
    {
        if (!p || len < 0 || !m_pData)
            return false;
        const unsigned char* b = m_pData.get();
        return p >= b && (int64_t)(p - b) + len <= (int64_t)m_nLen;
    }

private:
    CQaxBlockBuf() : m_nLen(0) {}
    std::unique_ptr<unsigned char[]> m_pData;
    int m_nLen;
};

typedef std::shared_ptr<CQaxBlockBuf> CQaxBlockBufPtr;
