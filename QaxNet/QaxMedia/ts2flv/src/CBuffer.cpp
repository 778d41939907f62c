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

unsigned char* CBuffer::reserve(int n)
{
    if (n < 0)
        return nullptr;
    if (m_end + (long long)n <= m_capacity)
        return m_data + m_end;
    int unread = m_end - m_pos;
    long long need = (long long)unread + n;
    // Moving the unread bytes to the front costs no more than what was read
    // or appended since the array was last set up: while they fill at most
    // half of it, or when at least as many bytes were read before them.
    if (need <= m_capacity / 2 || (need <= m_capacity && m_pos >= unread)) {
        if (unread > 0)
            memmove(m_data, m_data + m_pos, unread);
        m_pos = 0;
        m_end = unread;
        return m_data + m_end;
    }
    // Twice what will then be held: appends keep their amortised cost and the
    // array stays within twice what waits in it.
    long long cap = need * 2;
    if (cap > INT_MAX) {
        if (need > INT_MAX)
            return nullptr;
        cap = INT_MAX;
    }
    unsigned char* grown = new (std::nothrow) unsigned char[cap];
    if (!grown)
        return nullptr;
    if (unread > 0)
        memcpy(grown, m_data + m_pos, unread);
    delete[] m_data;
    m_data = grown;
    m_capacity = (int)cap;
    m_pos = 0;
    m_end = unread;
    return m_data + m_end;
}

int CBuffer::addSlow(const void* data, int n)
{
    if (n < 0 || (n > 0 && !data))
        return -1;
    if (n == 0)
        return 0;
    unsigned char* to = reserve(n);
    if (!to)
        return -1;
    memcpy(to, data, n);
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
    if (m_pos == m_end)
        m_pos = m_end = 0; // drained: start over at the front for free
    return n;
}
