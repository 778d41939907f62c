#pragma once
// Growable byte array with a read position; used for the demuxer's input and
// for the FLV output. Consuming moves the unread bytes to the front, so the
// read position is 0 between operations.

class CBuffer {
public:
    explicit CBuffer(int capacity);
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Appends n bytes; grows to capacity + n when they do not fit.
    // 0 on success, -1 on bad arguments or when memory runs out.
    int add(const void* data, int n);
    // Drops up to n unread bytes; returns how many were dropped.
    int consume(int n);
    void clear() { m_end = m_pos = 0; }

    unsigned char* data() { return m_data + m_pos; }
    const unsigned char* data() const { return m_data + m_pos; }
    int size() const { return m_end - m_pos; }
    int capacity() const { return m_capacity; }
    bool valid() const { return m_data != nullptr; }

    unsigned char* m_data;
    int m_capacity;
    int m_end;
    int m_pos;
};
