#pragma once
// The one buffer a piece-exchange socket fills from, or serves to, other
// peers: up to 5 MiB cut into 1420-byte pieces, a have map (one bit per piece,
// most significant bit first), a checksum per piece and the request
// bookkeeping of the scheduler.
#include <cstdint>
#include <memory>

#include "CQaxMd5.h"
#include "CRLECompressioin.h"
#include "QaxLock.h"

namespace QaxNet {

enum {
    UMTP_PICE_SIZE = 1420,
    UMTP_MAX_BUF_LEN = 5242880,
    UMTP_MAP_ARRAY = 500, // size of every bitmap array handed out
};

class BufBlock {
public:
    BufBlock();
    virtual ~BufBlock();
    BufBlock(const BufBlock&) = delete;
    BufBlock& operator=(const BufBlock&) = delete;

    // Lays out an empty buffer of length bytes (1..5,242,880); otherwise
    // nothing changes. A non-NULL data only clears the object.
    void SetBuf(const unsigned char* data, int length);
    void Clear();
    // A receiver that keeps a complete block's bytes for itself can hand them
    // back, so that the socket serves other peers from that copy instead of
    // holding a second one. Taken only when bytes holds exactly this buffer's
    // length and content and every piece is here; from then on the bytes are
    // never written again (pieces that still come are duplicates, and no
    // claim can drop one). 1 taken; 0 refused, nothing changed.
    int ShareBuf(const std::shared_ptr<unsigned char>& bytes, int length);
    int IsShared();

    int HasPice(int i) const;
    // Drops a held piece and its checksum; counts are the caller's business.
    int CleanPice(int i);
    // A held piece's bytes and length, and the checksum stored for i-1 (0 for
    // piece 0). NULL and length 0 for a missing piece.
    const unsigned char* GetPice(int i, int* pLen, unsigned int* pPrevCrc);
    // Stores a received piece; 1 when it was new. See the .cpp for the
    // chained check against the previous piece.
    int SetPice(int i, const unsigned char* data, int len, int* pAdvanced, int bOverwrite, unsigned int prevCrc);
    int ReCalaOKPice(int from);

    int GetOKBufLen();
    int GetFreePiceCount();
    int GetBufMapSize() const { return m_nPiceCount; }
    int GetByteMapLen();
    unsigned char* GetBuf(int* pLen)
    {
        if (pLen)
            *pLen = m_nBufLen;
        return m_pBuf;
    }
    int GetBufLen() const { return m_nBufLen; }
    void GetMD5(unsigned char out[16]);
    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }

    int MakeTempReqMap(int getLevel);
    // Arrays returned below are UMTP_MAP_ARRAY bytes from new[]; the caller
    // frees them with delete[]. pPiceList must hold nCount entries.
    unsigned char* GetBitMapWindow(int& nStart, int& nLast, int& nCount, int& nBytes, int bRandom, int* pPiceList);
    unsigned char* GetBitMapWindow2(const unsigned char* peerMap, int peerMapLen, int& nStart, int& nLast, int& nCount,
                                    int& nBytes, int* pPiceList);
    unsigned char* GetCompressBitMap(int* pLen);

    // A copy of the have map (map length bytes) into out; returns the length.
    int CopyHaveMap(unsigned char* out, int capacity);
    int GetPiceLen(int i) const;
    int GetWindowEnd() const { return m_nWindowEnd; }
    int GetOKPiceCount() const { return m_nOKPice; }
    int GetHeldCount() const { return m_nHeld; }
    int IsConfirmed(int i) const;

private:
    unsigned char* PickWindow(const unsigned char* peerMap, int& nStart, int& nLast, int& nCount, int& nBytes,
                              int* pPiceList);
    int WholeResult() const { return m_nPiceCount - m_nHeld; }

    unsigned int* m_pCrc;
    unsigned char* m_pHaveMap;
    unsigned char* m_pReqMap;
    // Pieces whose checksum a later piece's chained checksum confirmed; a
    // mismatching claim from a peer cannot drop them any more.
    unsigned char* m_pConfirmMap;
    int m_nPiceCount;
    unsigned char* m_pBuf;
    // Owns m_pBuf once it is shared (ShareBuf); m_pBuf is ours otherwise.
    std::shared_ptr<unsigned char> m_pShared;
    int m_nBufLen;
    int m_nOKPice;
    int m_nHeld;
    int m_nHeldInWindow;
    int m_nWindowEnd;
    CQaxMd5 m_md5;
    int m_nMapLen;
    CRLECompressioin m_rle;
    SimpleMutex m_lock;
};

} // namespace QaxNet
