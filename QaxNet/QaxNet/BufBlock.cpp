/*
 * Collects a block of bytes that arrives in fixed-size pieces in any order, and chooses which
 * pieces to ask for next. SetBuf makes the room, SetPice stores pieces and checks them by chained
 * checksums, and m_nOKPice counts the unbroken run held from the start. For requests,
 * MakeTempReqMap must run first, as it builds the map from which the GetBitMapWindow functions
 * pick. HasPice, IsConfirmed, CleanPice, ReCalaOKPice and PickWindow take no lock themselves,
 * while the methods here that call them hold m_lock.
 */
#include "BufBlock.h"

#include <cstdlib>
#include <cstring>

#include "QaxCrc.h"

namespace QaxNet {

namespace {

// Piece 0 is the top bit of byte 0; piece 10 is bit 0x20 of byte 1.
inline bool BitSet(const unsigned char* map, int i)
{
    return (map[i >> 3] & (0x80 >> (i & 7))) != 0;
}

inline void SetBit(unsigned char* map, int i)
{
    map[i >> 3] |= (unsigned char)(0x80 >> (i & 7));
}

inline void ClearBit(unsigned char* map, int i)
{
    map[i >> 3] &= (unsigned char)~(0x80 >> (i & 7));
}

inline unsigned int PiceCrc(const unsigned char* data, int len)
{
    unsigned int c = GetCRC32(data, (unsigned int)len);
    return c ? c : 0xFFFFFFFFu; // 0 means "no checksum"
}

} // namespace

BufBlock::BufBlock()
    : m_pCrc(nullptr), m_pHaveMap(nullptr), m_pReqMap(nullptr), m_pConfirmMap(nullptr), m_nPiceCount(0),
      m_pBuf(nullptr), m_nBufLen(0), m_nOKPice(0), m_nHeld(0), m_nHeldInWindow(0), m_nWindowEnd(0), m_nMapLen(0)
{
}

BufBlock::~BufBlock()
{
    Clear();
}

void BufBlock::Clear()
{
    CQaxAutoLock lk(m_lock);
    // After ShareBuf m_pBuf points into memory owned by m_pShared, so only the reference is
    // released; delete[] is for a private buffer.
    if (m_pShared)
        m_pShared.reset();
    else
        delete[] m_pBuf;
    delete[] m_pHaveMap;
    delete[] m_pReqMap;
    delete[] m_pConfirmMap;
    delete[] m_pCrc;
    m_pBuf = nullptr;
    m_pHaveMap = m_pReqMap = m_pConfirmMap = nullptr;
    m_pCrc = nullptr;
    m_nPiceCount = m_nBufLen = m_nOKPice = m_nHeld = m_nHeldInWindow = m_nWindowEnd = m_nMapLen = 0;
}

void BufBlock::SetBuf(const unsigned char* data, int length)
{
    if (length < 1 || length > UMTP_MAX_BUF_LEN)
        return;
    Clear();
    if (data)
        return;
    CQaxAutoLock lk(m_lock);
    m_nBufLen = length;
    m_nPiceCount = (length + UMTP_PICE_SIZE - 1) / UMTP_PICE_SIZE;
    m_nMapLen = (m_nPiceCount + 7) / 8;
    m_pBuf = new unsigned char[length]();
    m_pCrc = new unsigned int[m_nPiceCount]();
    m_pHaveMap = new unsigned char[m_nMapLen]();
    m_pConfirmMap = new unsigned char[m_nMapLen]();
    m_nHeld = m_nHeldInWindow = m_nWindowEnd = 0;
    // Bits beyond the last piece are marked as held, so the map does not show pieces that do not
    // exist as missing. With 10 pieces the map has 2 bytes and the second starts as 0x3F. m_nHeld
    // does not count these bits.
    int r = m_nPiceCount % 8;
    if (r)
        m_pHaveMap[m_nMapLen - 1] |= (unsigned char)(0xFF >> r);
}

int BufBlock::GetPiceLen(int i) const
{
    if (i < 0 || i >= m_nPiceCount)
        return 0;
    if (i < m_nPiceCount - 1)
        return UMTP_PICE_SIZE;
    // The last piece holds the remainder, or a full piece when the length divides evenly.
    int r = m_nBufLen % UMTP_PICE_SIZE;
    return r ? r : UMTP_PICE_SIZE;
}

int BufBlock::HasPice(int i) const
{
    if (i < 0 || i >= m_nPiceCount || !m_pHaveMap)
        return 0;
    return BitSet(m_pHaveMap, i) ? 1 : 0;
}

int BufBlock::IsConfirmed(int i) const
{
    if (i < 0 || i >= m_nPiceCount || !m_pConfirmMap)
        return 0;
    return BitSet(m_pConfirmMap, i) ? 1 : 0;
}

// Clears the piece's marks and checksum only. m_nHeld, m_nHeldInWindow and m_nOKPice are left to
// the caller, as SetPice does right after the call.
int BufBlock::CleanPice(int i)
{
    if (m_pShared || !HasPice(i))
        return 0;
    ClearBit(m_pHaveMap, i);
    ClearBit(m_pConfirmMap, i);
    m_pCrc[i] = 0;
    return 1;
}

// The pointer leads into the block's own buffer and must not be used after Clear, SetBuf or a
// successful ShareBuf. The previous checksum is 0 for piece 0 or when piece i - 1 is not held, and
// SetPice takes 0 as nothing to check.
const unsigned char* BufBlock::GetPice(int i, int* pLen, unsigned int* pPrevCrc)
{
    CQaxAutoLock lk(m_lock);
    if (pPrevCrc)
        *pPrevCrc = 0;
    if (!HasPice(i)) {
        if (pLen)
            *pLen = 0;
        return nullptr;
    }
    if (pLen)
        *pLen = GetPiceLen(i);
    if (pPrevCrc && i > 0)
        *pPrevCrc = m_pCrc[i - 1];
    return m_pBuf + (size_t)i * UMTP_PICE_SIZE;
}

// Returns 1 only when a piece is newly stored; refusals, duplicates and overwrites give 0. A piece
// becomes confirmed when its successor arrives with a matching checksum of it.
int BufBlock::SetPice(int i, const unsigned char* data, int len, int* pAdvanced, int bOverwrite, unsigned int prevCrc)
{
    CQaxAutoLock lk(m_lock);
    if (pAdvanced)
        *pAdvanced = 0;
    if (!data || i < 0 || i >= m_nPiceCount || len != GetPiceLen(i))
        return 0;
    if (m_pShared)
        return 0; // every piece is here and checked; the bytes are read by others

    // Chained check: the sender's checksum of piece i-1 against ours.
    if (prevCrc != 0 && i >= 1 && HasPice(i - 1)) {
        if (m_pCrc[i - 1] != prevCrc) {
            // Our copy of i-1 disagrees with the sender's. A copy that a
            // matching chain already confirmed stays; only piece i is refused.
            if (!IsConfirmed(i - 1)) {
                CleanPice(i - 1);
                m_nHeld--;
                if (i - 1 < m_nWindowEnd)
                    m_nHeldInWindow--;
                // The unbroken run now ends before the dropped piece. If it was 10 and piece 7 is
                // dropped, it falls to 7; when 7 comes again, ReCalaOKPice walks over 8 and 9 and
                // returns it to 10.
                if (m_nOKPice > i - 1)
                    m_nOKPice = i - 1;
            }
            return 0;
        }
        SetBit(m_pConfirmMap, i - 1);
    }

    unsigned char* dst = m_pBuf + (size_t)i * UMTP_PICE_SIZE;
    if (HasPice(i)) {
        // An overwrite replaces bytes and checksum of an unconfirmed piece. The counters stay as
        // they are because the piece was already counted.
        if (bOverwrite && !IsConfirmed(i)) {
            memcpy(dst, data, (size_t)len);
            m_pCrc[i] = PiceCrc(dst, len);
        }
        return 0;
    }
    memcpy(dst, data, (size_t)len);
    m_nHeld++;
    if (i < m_nWindowEnd)
        m_nHeldInWindow++;
    // The bit must be set before ReCalaOKPice, which starts its walk at this very piece.
    SetBit(m_pHaveMap, i);
    m_pCrc[i] = PiceCrc(dst, len);
    if (i == m_nOKPice) {
        int adv = ReCalaOKPice(i);
        if (pAdvanced)
            *pAdvanced = adv;
    }
    return 1;
}

// Swaps the private buffer for shared bytes, so that equal blocks can use one copy. It needs a
// complete block with identical content; afterwards SetPice and CleanPice refuse changes.
int BufBlock::ShareBuf(const std::shared_ptr<unsigned char>& bytes, int length)
{
    CQaxAutoLock lk(m_lock);
    if (!bytes || !m_pBuf || m_pShared || length != m_nBufLen || m_nHeld != m_nPiceCount)
        return 0;
    if (memcmp(bytes.get(), m_pBuf, (size_t)length) != 0)
        return 0;
    delete[] m_pBuf;
    m_pBuf = bytes.get();
    m_pShared = bytes;
    return 1;
}

int BufBlock::IsShared()
{
    CQaxAutoLock lk(m_lock);
    return m_pShared ? 1 : 0;
}

// Moves m_nOKPice to the first missing piece at or after from. The pieces before from must already
// be held. The result is 1 if the run grew.
int BufBlock::ReCalaOKPice(int from)
{
    if (m_nPiceCount < 1)
        return 0;
    if (from >= m_nPiceCount)
        return from < m_nOKPice ? 1 : 0;
    if (from < 0)
        from = 0;
    int p = from;
    while (p < m_nPiceCount && HasPice(p))
        p++;
    m_nOKPice = p;
    return p > from ? 1 : 0;
}

int BufBlock::GetOKBufLen()
{
    CQaxAutoLock lk(m_lock);
    // The last piece may be short, so a complete block reports its real length instead of pieces
    // times piece size.
    if (m_nPiceCount > 0 && m_nOKPice >= m_nPiceCount)
        return m_nBufLen;
    return m_nOKPice * UMTP_PICE_SIZE;
}

int BufBlock::GetFreePiceCount()
{
    CQaxAutoLock lk(m_lock);
    return m_nPiceCount - m_nHeld;
}

int BufBlock::GetByteMapLen()
{
    CQaxAutoLock lk(m_lock);
    return m_nMapLen;
}

// Hashes the full buffer length even if pieces are missing, so the result describes the content
// only once all have arrived.
void BufBlock::GetMD5(unsigned char out[16])
{
    CQaxAutoLock lk(m_lock);
    m_md5.Init();
    if (m_pBuf && m_nBufLen > 0)
        m_md5.Append(m_pBuf, m_nBufLen);
    m_md5.Finish(out);
}

int BufBlock::CopyHaveMap(unsigned char* out, int capacity)
{
    CQaxAutoLock lk(m_lock);
    if (!m_pHaveMap || capacity < m_nMapLen)
        return 0;
    memcpy(out, m_pHaveMap, (size_t)m_nMapLen);
    return m_nMapLen;
}

int BufBlock::MakeTempReqMap(int getLevel)
{
    CQaxAutoLock lk(m_lock);
    if (m_nPiceCount == 0 || !m_pHaveMap)
        return 0;
    if (!m_pReqMap)
        m_pReqMap = new unsigned char[m_nMapLen]();
    // In the request map a set bit means do not ask. It starts as the held pieces, and the window
    // below also sets the bits beyond its end.
    memcpy(m_pReqMap, m_pHaveMap, (size_t)m_nMapLen);
    int whole = WholeResult();
    if (getLevel != 0)
        return whole;

    int b = m_nOKPice;
    int e = m_nWindowEnd;
    // The current window stays while the first gap is more than 128 pieces before its end. A
    // window ending at 320 is kept until the unbroken run reaches 192.
    if (b < e - 128) {
        int p = e / 8;
        if (p < m_nMapLen)
            memset(m_pReqMap + p, 0xFF, (size_t)(m_nMapLen - p));
        return e - m_nHeldInWindow;
    }
    // The next window reaches further as the run grows: a run of 200 gives an end of 520, and 600
    // gives 1304. An end within 256 pieces of the block's end is moved to the end; with 1000
    // pieces, a run of 400 gives 752 and so 1000.
    int e2 = b < 252 ? b + 320 : (b < 576 ? b + 352 : b + 704);
    if (e2 >= m_nPiceCount - 256)
        e2 = m_nPiceCount;
    m_nWindowEnd = e2;
    // The window has a new end, so the held pieces inside it are counted afresh. SetPice keeps the
    // count current from here on.
    m_nHeldInWindow = 0;
    for (int i = 0; i < e2 && i < m_nPiceCount; i++)
        if (BitSet(m_pHaveMap, i))
            m_nHeldInWindow++;
    if (b >= e2 - 64)
        return whole;
    int p = e2 / 8 < m_nMapLen - 10 ? e2 / 8 : m_nMapLen;
    if (p >= m_nMapLen)
        return whole;
    memset(m_pReqMap + p, 0xFF, (size_t)(m_nMapLen - p));
    return e2 - m_nHeldInWindow;
}

// Picks up to nCount pieces that are neither held nor already asked for and, given peerMap, that
// the peer has. In the returned map a clear bit asks for a piece, counted from nStart. The caller
// frees it with delete[]; null means nothing was picked.
unsigned char* BufBlock::PickWindow(const unsigned char* peerMap, int& nStart, int& nLast, int& nCount, int& nBytes,
                                    int* pPiceList)
{
    int want = nCount;
    int picked = 0;
    unsigned char* win = new unsigned char[UMTP_MAP_ARRAY];
    memset(win, 0xFF, UMTP_MAP_ARRAY);
    for (int p = nStart; p < m_nPiceCount && picked < want; p++) {
        bool taken = BitSet(m_pReqMap, p) || (peerMap && !BitSet(peerMap, p));
        if (taken) {
            // Until the first pick the start moves along, so the first picked piece is bit 0 of
            // the window.
            if (picked == 0)
                nStart = p + 1;
            continue;
        }
        int off = p - nStart;
        if (off >= UMTP_MAP_ARRAY * 8)
            break;
        ClearBit(win, off);
        // Marks the piece as asked for, so later calls pass over it until MakeTempReqMap rebuilds
        // the map.
        SetBit(m_pReqMap, p);
        if (pPiceList)
            pPiceList[picked] = p;
        picked++;
        nLast = p;
    }
    nCount = picked;
    if (picked > 0) {
        // Whole bytes from nStart through nLast: 40 to 49 is ten bits, (9 + 8) / 8 = 2 bytes.
        nBytes = (nLast - nStart + 8) / 8;
        return win;
    }
    nBytes = 0;
    delete[] win;
    return nullptr;
}

unsigned char* BufBlock::GetBitMapWindow(int& nStart, int& nLast, int& nCount, int& nBytes, int bRandom,
                                         int* pPiceList)
{
    CQaxAutoLock lk(m_lock);
    if (nStart >= m_nPiceCount || !m_pReqMap || nCount < 1) {
        nCount = 0;
        nBytes = 0;
        return nullptr;
    }
    int s = m_nOKPice;
    int d = m_nPiceCount - m_nOKPice;
    // A random start falls in the first four fifths of what follows the unbroken run: with 100
    // pieces left it adds 0 to 79. The nStart passed in is only checked against the piece count
    // and then replaced.
    if (bRandom && d > 19)
        s += rand() % (d - d / 5);
    nStart = s;
    return PickWindow(nullptr, nStart, nLast, nCount, nBytes, pPiceList);
}

unsigned char* BufBlock::GetBitMapWindow2(const unsigned char* peerMap, int peerMapLen, int& nStart, int& nLast,
                                          int& nCount, int& nBytes, int* pPiceList)
{
    CQaxAutoLock lk(m_lock);
    // The peer's map must be as long as ours, since PickWindow reads it with our piece numbers.
    if (!peerMap || peerMapLen != m_nMapLen || !m_pReqMap || nStart >= m_nPiceCount || nCount < 1) {
        nCount = 0;
        nBytes = 0;
        return nullptr;
    }
    if (nStart < 0)
        nStart = 0;
    return PickWindow(peerMap, nStart, nLast, nCount, nBytes, pPiceList);
}

// The caller frees the result with delete[]. Null comes back when there is no map or when
// compression gives no bytes.
unsigned char* BufBlock::GetCompressBitMap(int* pLen)
{
    CQaxAutoLock lk(m_lock);
    if (!m_pHaveMap) {
        if (pLen)
            *pLen = 0;
        return nullptr;
    }
    unsigned char* out = new unsigned char[UMTP_MAP_ARRAY]();
    int r = m_rle.Compress(m_pHaveMap, m_nMapLen, out, UMTP_MAP_ARRAY);
    if (pLen)
        *pLen = r;
    if (r <= 0) {
        delete[] out;
        return nullptr;
    }
    return out;
}

} // namespace QaxNet
