#pragma once
// CQaxLiveBlockRecv: the receiving half of a data-block connection, apart
// from the engine socket so that it can be driven from memory as well. It
// reads and checks the block header, keeps the block in a shared buffer,
// checks each segment's MD5 as soon as the segment is complete and says what
// is to be handed on: segment records (message 2028) and, once, the block's
// completion (message 2029).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CQaxBlockBuf.h"
#include "LiveBlockFormat.h"
#include "TSDataInf.h"

// One entry of a block's segment table.
struct stLiveSegEntry {
    unsigned char szMD5[16];
    int iDuration;     // seconds, 5 to 16
    uint32_t dwOffset; // from the end of the layout's header
    uint32_t dwLength;
};

// Where a block's bytes come from (the piece-exchange socket, or memory in
// tests). View calls fn once with the source's buffer, its length and the
// count of complete bytes from its start, all consistent with each other for
// the duration of the call; false when the source is gone.
class CQaxBlockSrc {
public:
    typedef std::function<void(const unsigned char* data, int64_t bufLen, int64_t okLen)> ViewFn;
    virtual ~CQaxBlockSrc() {}
    virtual bool View(const ViewFn& fn) = 0;
    // Once the block is complete and every segment checked: its len bytes
    // as the source sent them, held in the receiver's buffer. A source that
    // goes on serving the block to others may do so from them instead of a
    // copy of its own.
    virtual void Keep(const std::shared_ptr<unsigned char>& bytes, int64_t len) {}
};

// What one receive step hands on, in this order.
struct stLiveRecvOut {
    std::vector<TSDataInf> segs; // one 2028 each
    int bComplete = 0;           // post 2029
    int bFailed = 0;             // a segment's MD5 did not match: the block is given up
};

class CQaxLiveBlockRecv {
public:
    CQaxLiveBlockRecv();

    // Forgets the block (header, table, counts, early-post state) and drops
    // this side's reference to its buffer; segments handed on keep theirs.
    void Init();

    // -1 invalid, 0 new layout, 1 old layout; fills the block length, the
    // segment count and the table. len is the number of header bytes at hdr.
    int ParsePktHdr(const unsigned char* hdr, int len);

    // Hand the first segment over in parts as its bytes come in. firstPart
    // above 0: the first part is exactly that many bytes (an earlier attempt
    // at the block cut it so), else the part rule decides.
    void FastData(int flag, int firstPart = 0)
    {
        m_iFast = flag;
        m_iFastWant = firstPart;
    }
    // Whether the first segment goes out in early parts.
    int IsFastData() const { return m_iFast; }
    // Bytes of the first part handed on early; 0 when none was.
    int GetFastFirstPart() const { return m_iFastFirst; }

    // One receive event: takes what the source has completed, and fills out.
    void Receive(CQaxBlockSrc& src, uint32_t channelId, stLiveRecvOut& out);

    int GetBlockLen() const { return m_iBlockLen; }
    int GetSegCount() const { return m_iSegCount; }
    const stLiveSegEntry& GetSeg(int i) const { return m_Segs[i]; }
    int GetLayout() const { return m_iLayout; }
    // Complete bytes at the last receive event, never beyond the block.
    int64_t GetAvail() const { return m_iAvail; }
    // Segments handed on whole (early parts count once their segment is in).
    int GetPostTSCount() const { return m_iPosted; }
    // The first table entry not yet handled: after a failed check, the
    // entry whose MD5 did not match (empty entries are passed over, so this
    // is not the posted count).
    int GetNextSeg() const { return m_iNextSeg; }
    // 2029 has been said.
    int IsComplete() const { return m_bComplete; }
    const CQaxBlockBufPtr& GetBuf() const { return m_pBuf; }

private:
    int HeaderSize() const;
    int64_t DataStart() const; // buffer index of the first byte after the header
    // Copies what the source has completed into the buffer, except bytes
    // already handed on: those are never written again.
    void CopyNewBytes(const unsigned char* data, int64_t bufLen);
    // Early parts of the current segment, as many as its bytes allow: 0 the
    // segment is handed on whole, 1 wait.
    int FastPostTSData(uint32_t channelId, stLiveRecvOut& out);
    TSDataInf Record(uint32_t channelId, int64_t bufIndex, int64_t len, int duration, int partial) const;

    int64_t m_iAvail;
    int m_iBlockLen;
    int m_iLayout;
    int m_iSegCount;
    stLiveSegEntry m_Segs[LIVE_BLK_MAX_SEGS];
    int m_iNextSeg;      // first entry not yet handled
    int m_iPosted;       // segments handed on
    int m_iFast;         // early-post flag
    int64_t m_iFastBytes; // bytes of the current segment already handed on in parts
    int m_iFastWant;      // the first part's length to keep to; 0: the part rule
    int m_iFastFirst;     // the first part's length as handed on; 0: none
    int m_bComplete;
    CQaxBlockBufPtr m_pBuf;
    unsigned char m_szHdr[LIVE_BLK_READ_HDR];
};
