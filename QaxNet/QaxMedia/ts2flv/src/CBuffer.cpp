#include "CBuffer.h"

#include <climits>
#include <cstring>
#include <new>

CBuffer::CBuffer(int capacity) : m_data(nullptr), m_capacity(0), m_end(0), m_pos(0)
{
    if (capacity > 0) {
        m_data = new (std::nothrow) unsigned char[capacity];
        if (m_data)
            m_capacity = capacity;
    }
}

CBuffer::~CBuffer()
{
    delete[] m_data;
}

int CBuffer::add(const void* data, int n)
{
    if (n < 0 || (n > 0 && !data))
        return -1;
    if (n == 0)
        return 0;
    if (m_end + (long long)n > m_capacity) {
        long long cap = (long long)m_capacity + n;
        if (cap > INT_MAX)
            return -1;
        unsigned char* grown = new (std::nothrow) unsigned char[cap];
        if (!grown)
            return -1;
        if (m_end > 0)
            memcpy(grown, m_data, m_end);
        delete[] m_data;
        m_data = grown;
        m_capacity = (int)cap;
    }
    memcpy(m_data + m_end, data, n);
    m_end += n;
    return 0;
}

int CBuffer::consume(int n)
{
    if (n <= 0)
        return 0;
    int avail = m_end - m_pos;
    if (n > avail)
        n = avail;
    m_pos += n;
    int left = m_end - m_pos;
    if (left > 0)
        memmove(m_data, m_data + m_pos, left);
    m_end = left;
    m_pos = 0;
    return n;
}
