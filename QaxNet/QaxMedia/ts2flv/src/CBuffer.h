#pragma once
#include <cstring>

// Growable byte array with a read position; used for the demuxer's input, a
// stream's frame and the FLV output. Reading only moves the read position.
// When an append does not fit, the unread bytes move to the front if that is
// paid for by what was read or appended since, else the array grows to twice
// what it will hold: appending and draining cost time in proportion to the
// bytes however late a reader drains, and the array stays within twice what
// waits in it.

class CBuffer {
public:
    explicit CBuffer(int capacity);
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Appends n bytes. 0 on success, -1 on bad arguments or when memory runs out.
    int add(const void* data, int n)
    {
        if (n > 0 && data && n <= m_capacity - m_end) {
            memcpy(m_data + m_end, data, (size_t)n);
            m_end += n;
            return 0;
        }
        return addSlow(data, n);
    }
    // Room for n more bytes at the end: the caller writes up to n bytes there
    // and then calls commit with how many it wrote. Null when memory runs out.
    unsigned char* reserve(int n);
    void commit(int n) { m_end += n; }
    // Drops up to n unread bytes; returns how many were dropped.
    int consume(int n);
    void clear() { m_end = m_pos = 0; }

    unsigned char* data() { return m_data + m_pos; }
    const unsigned char* data() const { return m_data + m_pos; }
    int size() const { return m_end - m_pos; }
    int capacity() const { return m_capacity; }
    bool valid() const { return m_data != nullptr; }

    // add when the bytes do not fit as they are.
    int addSlow(const void* data, int n);

    unsigned char* m_data;
    int m_capacity;
    int m_end;
    int m_pos;
};
