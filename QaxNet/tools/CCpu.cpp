/*
 * Allocates two 512-byte buffers on the first Init; later calls reuse and clear them, and the
 * destructor frees both.
 */
#include "CCpu.h"

#include <cstring>

CCpu::CCpu(void* owner) : m_pOwner(owner), m_pBuf1(nullptr), m_pBuf2(nullptr), m_nCount1(0), m_nCount2(0) {}

CCpu::~CCpu()
{
    delete[] m_pBuf1;
    delete[] m_pBuf2;
}

int CCpu::Init()
{
    if (!m_pBuf1)
        m_pBuf1 = new unsigned char[512];
    if (!m_pBuf2)
        m_pBuf2 = new unsigned char[512];
    memset(m_pBuf1, 0, 512);
    memset(m_pBuf2, 0, 512);
    m_nCount1 = 0;
    m_nCount2 = 0;
    return 0;
}
