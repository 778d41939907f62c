/*
 * Turns the growing run of bytes of one downloaded block into segment records. Receive is the
 * driver: it reads the header once enough bytes are there, copies what has arrived into a shared
 * buffer, then walks the segment table in order and emits a record for each segment that is
 * complete. Progress lives in m_iNextSeg and m_iFastBytes, so each event goes on where the last
 * one stopped. There is no lock here, so the owner must let one call run at a time.
 */
#include "CQaxLiveBlockRecv.h"

#include <algorithm>
#include <cstring>

#include "CQaxMd5.h"
#include "QaxHeader.h"
#include "QaxLog.h"

namespace {

// A segment bigger than this (plus the header) is handed over early in parts
// of about five seconds; a smaller one waits until it is whole.
const int64_t kFastWholeBytes = 360000;

// A value above the maximum becomes the minimum too; it is not clamped to the nearer end.
int Duration(uint32_t v)
{
    return v < LIVE_SEG_MIN_DUR || v > LIVE_SEG_MAX_DUR ? LIVE_SEG_MIN_DUR : (int)v;
}

} // namespace

CQaxLiveBlockRecv::CQaxLiveBlockRecv()
{
    Init();
}

// Clears the early-post flag and the wanted first cut as well, so FastData has to be called after
// Init, not before it.
void CQaxLiveBlockRecv::Init()
{
    m_iAvail = 0;
    m_iBlockLen = 0;
    m_iLayout = 0;
    m_iSegCount = 0;
    memset(m_Segs, 0, sizeof(m_Segs));
    m_iNextSeg = 0;
    m_iPosted = 0;
    m_iFast = 0;
    m_iFastBytes = 0;
    m_iFastWant = 0;
    m_iFastFirst = 0;
    m_bComplete = 0;
    m_pBuf.reset();
    memset(m_szHdr, 0, sizeof(m_szHdr));
}

// An offset in the bytes as the source sends them; compare it with m_iAvail and m_iBlockLen, which
// count the same way.
int CQaxLiveBlockRecv::HeaderSize() const
{
    return m_iLayout == 1 ? LIVE_OLD_HDR_LEN : LIVE_BLK_HDR_LEN;
}

// An index into m_pBuf. In the old layout the buffer keeps LIVE_OLD_PREFIX bytes free in front of
// the source's first byte, so this and HeaderSize differ by that prefix and must not be exchanged.
int64_t CQaxLiveBlockRecv::DataStart() const
{
    return m_iLayout == 1 ? LIVE_OLD_PREFIX + LIVE_OLD_HDR_LEN : LIVE_BLK_HDR_LEN;
}

// The new layout is known by its two magic numbers. Anything else is tried as the old layout,
// which is tested here only by its count and length fields. A header with the right magic numbers
// but bad contents is refused outright and not tried again as the old layout.
int CQaxLiveBlockRecv::ParsePktHdr(const unsigned char* p, int len)
{
    if (!p) {
        LogPrint("pHdrData==NULL\n");
        return -1;
    }
    // Everything is read into locals first: a refused header leaves the
    // connection without a block length, so that the next event reads again.
    stLiveSegEntry segs[LIVE_BLK_MAX_SEGS];
    memset(segs, 0, sizeof(segs));
    uint32_t count = 0;
    uint64_t blockLen = 0;
    int layout;
    if (len >= LIVE_BLK_HDR_LEN && QaxGetU16(p) == LIVE_BLK_MAGIC1 && QaxGetU16(p + 2) == LIVE_BLK_MAGIC2) {
        layout = 0;
        count = QaxGetU16(p + LIVE_BLK_COUNT_AT);
        // Bounds the writes into segs below; the next test bounds the reads from p.
        if (count > LIVE_BLK_MAX_SEGS)
            return -1;
        if ((int64_t)len < LIVE_BLK_HDR_LEN + (int64_t)count * LIVE_BLK_ENTRY_LEN)
            return -1;
        uint64_t part1 = QaxGetU32(p + LIVE_BLK_PART1_AT), part2 = QaxGetU32(p + LIVE_BLK_PART2_AT);
        blockLen = QaxGetU32(p + LIVE_BLK_LEN_AT);
        // The parts are added in 64 bits, so two large values cannot wrap round to a matching sum.
        if (part1 + part2 != blockLen || blockLen < LIVE_BLK_MIN_LEN || blockLen > LIVE_BLK_MAX_LEN)
            return -1;
        for (uint32_t i = 0; i < count; i++) {
            const unsigned char* e = p + LIVE_BLK_HDR_LEN + i * LIVE_BLK_ENTRY_LEN;
            if (QaxGetU16(e) != LIVE_BLK_ENTRY_TAG)
                return -1;
            // Read as signed: zero and negative values pass, and a positive one refuses the whole
            // block.
            int32_t check = (int32_t)QaxGetU32(e + LIVE_ENT_CHECK_AT);
            if (check > 0) {
                LogPrint("error len=%d\n", check);
                return -1;
            }
            memcpy(segs[i].szMD5, e + LIVE_ENT_MD5_AT, 16);
            segs[i].dwOffset = QaxGetU32(e + LIVE_ENT_OFFSET_AT);
            segs[i].dwLength = QaxGetU32(e + LIVE_ENT_LENGTH_AT);
            segs[i].iDuration = Duration(QaxGetU32(e + LIVE_ENT_DURATION_AT));
        }
    } else {
        layout = 1;
        if (len < LIVE_OLD_HDR_LEN)
            return -1;
        count = QaxGetU32(p + LIVE_OLD_COUNT_AT);
        if (count > LIVE_OLD_MAX_SEGS)
            return -1;
        blockLen = QaxGetU32(p + LIVE_OLD_LEN_AT);
        uint64_t rest = QaxGetU32(p + LIVE_OLD_REST_AT);
        if (blockLen < LIVE_OLD_MIN_LEN || blockLen > LIVE_OLD_MAX_LEN || rest + LIVE_OLD_HDR_LEN != blockLen)
            return -1;
        for (uint32_t i = 0; i < count; i++) {
            const unsigned char* e = p + LIVE_OLD_ENTRIES_AT + i * LIVE_OLD_ENTRY_LEN;
            memcpy(segs[i].szMD5, e, 16);
            segs[i].iDuration = Duration(QaxGetU32(e + LIVE_OLD_DURATION_AT));
            segs[i].dwOffset = QaxGetU32(e + LIVE_OLD_OFFSET_AT);
            segs[i].dwLength = QaxGetU32(e + LIVE_OLD_LENGTH_AT);
        }
    }
    // Offsets and lengths come from outside: every segment must lie inside
    // the block, checked in 64 bits so that no sum can wrap.
    uint64_t hdr = layout == 1 ? LIVE_OLD_HDR_LEN : LIVE_BLK_HDR_LEN;
    // A segment that ends exactly at the block's end is accepted. Order and overlap of the entries
    // are not tested, so later code must not rely on them.
    for (uint32_t i = 0; i < count; i++)
        if (hdr + segs[i].dwOffset + segs[i].dwLength > blockLen)
            return -1;
    m_iLayout = layout;
    m_iBlockLen = (int)blockLen;
    m_iSegCount = (int)count;
    memcpy(m_Segs, segs, sizeof(m_Segs));
    return layout;
}

// The record takes its own reference to m_pBuf, which keeps data valid after Init drops the
// receiver's. The id field carries the channel here; CQaxLiveData::PushTSData replaces it with the
// segment's number.
TSDataInf CQaxLiveBlockRecv::Record(uint32_t channelId, int64_t bufIndex, int64_t len, int duration,
                                    int partial) const
{
    TSDataInf t;
    t.id = channelId;
    t.length = (uint32_t)len;
    t.duration = (uint32_t)duration;
    t.partial = (uint32_t)partial;
    t.data = m_pBuf->Data() + bufIndex;
    t.pBlock = m_pBuf;
    return t;
}

// Each event copies again from the block's start, leaving out the ranges already handed on. With a
// 100-byte header, a handled segment at 100 to 600 and 900 bytes complete, it copies 0 to 100 and
// 600 to 900.
void CQaxLiveBlockRecv::CopyNewBytes(const unsigned char* data, int64_t bufLen)
{
    int64_t lim = std::min<int64_t>(std::min<int64_t>(m_iAvail, bufLen), m_iBlockLen);
    if (!data || lim <= 0 || !m_pBuf)
        return;
    // Bytes already handed on are read by the player from other threads and
    // were checked: they are never written again.
    struct Range {
        int64_t a, b;
    } ranges[LIVE_BLK_MAX_SEGS + 1];
    int n = 0;
    int64_t h = HeaderSize();
    for (int i = 0; i < m_iNextSeg; i++)
        ranges[n++] = {h + m_Segs[i].dwOffset, h + m_Segs[i].dwOffset + m_Segs[i].dwLength};
    // Of a segment going out in parts only the bytes already posted are protected; the rest must
    // still be filled in.
    if (m_iFastBytes > 0 && m_iNextSeg < m_iSegCount)
        ranges[n++] = {h + m_Segs[m_iNextSeg].dwOffset, h + m_Segs[m_iNextSeg].dwOffset + m_iFastBytes};
    // Table entries may come in any order, and the walk below needs rising starts to find the
    // gaps.
    std::sort(ranges, ranges + n, [](const Range& x, const Range& y) { return x.a < y.a; });
    int64_t prefix = m_iLayout == 1 ? LIVE_OLD_PREFIX : 0;
    unsigned char* dst = m_pBuf->Data() + prefix;
    // Both ends are offsets in the source's bytes; dst already includes the old layout's prefix.
    auto copy = [&](int64_t a, int64_t b) {
        b = std::min(b, lim);
        if (b > a)
            memcpy(dst + a, data + a, (size_t)(b - a));
    };
    int64_t pos = 0;
    for (int i = 0; i < n && pos < lim; i++) {
        if (ranges[i].a > pos)
            copy(pos, ranges[i].a);
        // The larger end is kept, since a range may lie wholly inside an earlier one.
        pos = std::max(pos, ranges[i].b);
    }
    copy(pos, lim);
}

// A segment goes out in at most two parts: a first cut, then all of the rest once it is in. For
// 1,000,000 bytes lasting 10 seconds the step is 5 * 1,000,000 / 10 = 500,000 bytes, rounded down
// to whole LIVE_TS_PACKET units. A five-second segment gives a step equal to its length, so it
// waits until it is whole.
int CQaxLiveBlockRecv::FastPostTSData(uint32_t channelId, stLiveRecvOut& out)
{
    const stLiveSegEntry& s = m_Segs[m_iNextSeg];
    int64_t len = s.dwLength, h = HeaderSize();
    while (m_iFastBytes < len) {
        int64_t done = m_iFastBytes;
        // Negative as long as the download has not reached this segment.
        int64_t free = m_iAvail - ((int64_t)s.dwOffset + h + done);
        int64_t part;
        if (done == 0 && m_iFastWant > 0) {
            // The cut an earlier attempt made, whatever has come in since.
            part = std::min<int64_t>(m_iFastWant, len);
            if (free < part)
                return 1;
        } else {
            int64_t step;
            if (done != 0)
                step = len - done;
            else if (len <= h + kFastWholeBytes)
                step = len;
            else
                step = 5 * len / std::max(s.iDuration, 4);
            // The second test lets the remainder go when less than a full step is left.
            if (free < step && free < len - done)
                return 1;
            part = free >= len - done ? len - done : step / LIVE_TS_PACKET * LIVE_TS_PACKET;
        }
        // A step shorter than one packet rounds down to 0; without this exit the loop would never
        // advance.
        if (part < 1)
            return 1;
        out.segs.push_back(
            Record(channelId, DataStart() + s.dwOffset + done, part, part == len ? s.iDuration : 4, 1));
        if (done == 0)
            m_iFastFirst = (int)part;
        m_iFastBytes += part;
    }
    return 0;
}

// Works in two stages: inside View it only parses and copies, and the MD5 work follows on the
// receiver's own copy, so that the source's buffer is not held meanwhile.
void CQaxLiveBlockRecv::Receive(CQaxBlockSrc& src, uint32_t channelId, stLiveRecvOut& out)
{
    if (m_bComplete)
        return;
    bool ready = false;
    src.View([&](const unsigned char* data, int64_t bufLen, int64_t okLen) {
        int64_t avail = std::max<int64_t>(0, std::min(okLen, bufLen));
        // The transport's count is clamped to the buffer the header asked for.
        if (m_iBlockLen > 0)
            avail = std::min<int64_t>(avail, m_iBlockLen);
        m_iAvail = avail;
        // The full LIVE_BLK_READ_HDR bytes are awaited whatever the layout. Until then only
        // m_iAvail changes.
        if (avail < LIVE_BLK_READ_HDR)
            return;
        if (m_iBlockLen == 0) {
            if (!data || bufLen < LIVE_BLK_READ_HDR) {
                LogPrint("Receive len=%d/%d\n", data ? (int)bufLen : 0, (int)LIVE_BLK_READ_HDR);
                return;
            }
            memcpy(m_szHdr, data, LIVE_BLK_READ_HDR);
            if (ParsePktHdr(m_szHdr, LIVE_BLK_READ_HDR) < 0) {
                LogPrint("ParsePktHdr failed!\n");
                return;
            }
            m_iNextSeg = 0;
            m_iPosted = 0;
            m_iFastBytes = 0;
            m_pBuf = CQaxBlockBuf::New((int64_t)m_iBlockLen + (m_iLayout == 1 ? LIVE_OLD_PREFIX : 0));
            if (!m_pBuf) {
                LogPrint("no buffer for a block of %d bytes\n", m_iBlockLen);
                // Back to 0, so the next event parses the header again and retries the allocation.
                m_iBlockLen = 0;
                return;
            }
            // The clamp above could not apply on this first event, because the length was not
            // known yet.
            m_iAvail = std::min<int64_t>(m_iAvail, m_iBlockLen);
        }
        CopyNewBytes(data, bufLen);
        ready = true;
    });
    if (!ready)
        return;

    int64_t h = HeaderSize(), start = DataStart();
    // Strictly in table order: a complete segment waits behind an incomplete one.
    while (m_iNextSeg < m_iSegCount) {
        const stLiveSegEntry& s = m_Segs[m_iNextSeg];
        // The result can be ignored, since the test on m_iAvail below decides. Once that test
        // passes, this call has already posted the whole remainder.
        if (m_iFast)
            FastPostTSData(channelId, out);
        if (s.dwLength == 0) {
            // Nothing to hand on; the entries behind it still are.
            m_iNextSeg++;
            // An empty first entry uses up the early-post flag too.
            m_iFast = 0;
            m_iFastBytes = 0;
            continue;
        }
        if (m_iAvail < h + (int64_t)s.dwOffset + s.dwLength)
            break;
        if (m_iFast) {
            // Its parts went out already.
            m_iFast = 0;
            m_iFastBytes = 0;
            m_iPosted++;
            m_iNextSeg++;
            continue;
        }
        m_iFastBytes = 0;
        const unsigned char* bytes = m_pBuf->Data() + start + s.dwOffset;
        unsigned char md5[16];
        CQaxMd5 m;
        m.Init();
        m.Append(bytes, (int)s.dwLength);
        m.Finish(md5);
        // m_iNextSeg stays on the failed entry so that GetNextSeg can name it. Records already in
        // out.segs stay there for the caller to post.
        if (memcmp(md5, s.szMD5, 16) != 0) {
            out.bFailed = 1;
            return;
        }
        out.segs.push_back(Record(channelId, start + s.dwOffset, s.dwLength, s.iDuration, 0));
        m_iPosted++;
        m_iNextSeg++;
    }
    // Both tests are needed, as bytes may follow the last segment, and a block with no segments is
    // done only when its bytes are in.
    if (m_iNextSeg == m_iSegCount && m_iAvail == m_iBlockLen) {
        out.bComplete = 1;
        m_bComplete = 1;
        // Not a byte of it is written again.
        src.Keep(std::shared_ptr<unsigned char>(m_pBuf, m_pBuf->Data() + (m_iLayout == 1 ? LIVE_OLD_PREFIX : 0)),
                 m_iBlockLen);
    }
}
