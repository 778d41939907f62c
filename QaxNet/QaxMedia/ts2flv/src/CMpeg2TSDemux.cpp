/*
 * Turns chunks of an MPEG transport stream into FLV output. AddTsData cuts the bytes into packets
 * and DemuxPack routes each by its PID: tables name the streams, and PES payload goes to the
 * stream object of its PID. The caller first runs the header pass, which reads picture size, frame
 * rate and audio format until the FLV writer can be made, and then the body pass, which gathers
 * one frame per PES. A frame is written when the next PES of its stream begins or on Flush, and
 * PeekOutput, SkipOutput and Read drain the result.
 */
#include "CMpeg2TSDemux.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "CQaxFLVWriter.h"
#include "QaxBits.h"
#include "QaxLog.h"

namespace {

// Starting sizes only: a CBuffer grows when an append does not fit.
const int kFlvHeaderSize = 3072;
const int kFlvBodySize = 1024000;
const int kFrameSize = 1 << 20;
// A frame that grows past this is dropped: an FLV tag cannot carry it, and a
// stream that never starts a new PES must not take all memory.
const int kMaxFrame = 8 << 20;
const int kMaxName = 300;

const int64_t kPtsMask = (1LL << 33) - 1;

struct stLevelRate {
    int level;
    int kbps;
};
// Must stay in ascending level order, as DecodeSPS takes the first entry at or above the stream's
// level. Level 12 gives 1000 kbps, kept as 1000 * 125 = 125000 bytes per second.
const stLevelRate kLevelRates[] = {{10, 175},   {11, 500},   {12, 1000},  {13, 2000},
                                   {20, 2000},  {21, 4000},  {22, 4000},  {30, 10000},
                                   {31, 14000}, {32, 20000}, {40, 25000}, {41, 62500},
                                   {42, 62500}, {50, 135000}, {51, 240000}};

// Carries a 33-bit time past its wrap: the result is the value nearest to prev.
int64_t Unwrap(int64_t prev, uint64_t v33)
{
    // The difference is taken modulo 2^33, and one of 2^32 or more is read as a step back. From
    // 2^33 - 10 a new value of 20 is 30 ahead and gives 2^33 + 20; from 100 a value of 90 gives
    // 90.
    int64_t delta = (int64_t)((v33 - (uint64_t)prev) & (uint64_t)kPtsMask);
    if (delta >= (1LL << 32))
        delta -= (1LL << 33);
    return prev + delta;
}

// De-escapes NAL payload bytes (after the NAL header) until the next start
// code or three zero bytes; reports the raw bytes consumed.
int DeEscape(const unsigned char* p, int len, unsigned char* out, int cap, int* rawLen)
{
    int i = 0, o = 0;
    while (i < len && o < cap) {
        if (i + 2 < len && p[i] == 0 && p[i + 1] == 0) {
            // The bytes 00 00 03 stand for two zeros, the 3 being there only to prevent a false
            // start code. So 01 00 00 03 01 comes out as 01 00 00 01, with 5 raw bytes consumed.
            if (p[i + 2] == 3) {
                if (o + 2 > cap)
                    break;
                out[o++] = 0;
                out[o++] = 0;
                i += 3;
                continue;
            }
            if (p[i + 2] <= 2)
                break;
        }
        out[o++] = p[i++];
    }
    *rawLen = i;
    return o;
}

} // namespace

// Program number 0xFFFF marks a PID that no table has named yet, whose packets DemuxPack ignores.
// The all-ones shift register cannot complete a start code until three real bytes have gone
// through it.
stream::stream()
    : m_seqHeaderPending(1), m_frameType(kFrameNone), m_prevFrameType(kFrameNone),
      m_programNumber(0xFFFF), m_version(0), m_streamType(0), m_kind(kKindData), m_lastDts(0),
      m_refTs(0), m_highestPts(0), m_lastPts(0), m_hasDts(0), m_hasRef(0), m_hasPts(0), m_pesCount(0),
      m_streamId(0), m_fixedFrameRate(0), m_numUnitsInTick(0), m_timeScale(0), m_frameTs(0), m_frameCts(0),
      m_frame(nullptr), m_framePending(0), m_frameDropped(0), m_sps(nullptr), m_spsLen(0),
      m_pps(nullptr), m_ppsLen(0), m_spsInfo(nullptr), m_objectType(0), m_sfIndex(0),
      m_channelConfig(0), m_sampleRate(0), m_adtsHeaderLen(0), m_frameLength(0),
      m_lastAudioTs(0), m_lastAudioDur(0), m_audioTsSet(0), m_shift(0xFFFFFFFF), m_seekSlice(0), m_sliceHdrLen(0),
      m_sliceHdrWait(0)
{
    // -1 means this PPS has not been seen, so DecodeSlice cannot follow it to an SPS.
    for (short& v : m_ppsToSps)
        v = -1;
}

stream::~stream()
{
    delete m_frame;
    delete[] m_sps;
    delete[] m_pps;
    delete[] m_spsInfo;
}

// The input buffer starts empty: it holds only bytes that must wait for
// more (a packet cut at a chunk's end), and a converter made for a channel
// that never gets data takes no memory for it.
CMpeg2TSDemux::CMpeg2TSDemux()
    : m_width(0), m_height(0), m_sampleRate(0), m_channelConfig(0), m_frameRate(0),
      m_audioBitRate(0), m_outName(nullptr), m_writer(nullptr), m_flvHeader(nullptr),
      m_flvBody(nullptr), m_input(new (std::nothrow) CBuffer(0)), m_packetSize(0),
      m_detectPending(1), m_videoReady(0), m_audioReady(0), m_headerReady(0), m_curTs(0),
      m_pmtSize(0), m_pmtHave(0)
{
    for (stream*& s : m_byPid)
        s = nullptr;
}

CMpeg2TSDemux::~CMpeg2TSDemux()
{
    m_headerReady = 0;
    // m_streams and m_byPid hold the same pointers, so the objects are deleted through one of them
    // only.
    for (unsigned i = 0; i < m_streams.Size(); ++i)
        delete m_streams[i];
    m_streams.Clear();
    // The writer was handed both FLV buffers in CreateFLV, so it is closed and deleted before they
    // are.
    if (m_writer) {
        m_writer->Close();
        delete m_writer;
    }
    delete m_flvHeader;
    delete m_flvBody;
    delete m_input;
    delete[] m_outName;
}

// The kind matters beyond the name: DemuxPES picks the reference time by it. Naming a type does
// not mean it is converted, as DemuxPack carries on only with 0x1B and 0x0F.
const char* CMpeg2TSDemux::GetStreamTypeName(int streamType, int* kind)
{
    const char* name = "Data";
    int k = kKindData;
    switch (streamType) {
    case 0x02: name = "MPEG2 video"; k = kKindVideo; break;
    case 0x1B: name = "H.264 video"; k = kKindVideo; break;
    case 0xEA: name = "VC-1 video"; k = kKindVideo; break;
    case 0x06:
    case 0x81: name = "AC3 audio"; k = kKindAudio; break;
    case 0x03:
    case 0x04: name = "MPEG2 audio"; k = kKindAudio; break;
    case 0x80: name = "LPCM audio"; k = kKindAudio; break;
    case 0x11: name = "AAC audio"; k = kKindAudio; break;
    case 0x0F: name = "MP4a audio"; k = kKindAudio; break;
    default: break;
    }
    if (kind)
        *kind = k;
    return name;
}

void CMpeg2TSDemux::SetOutputFLVName(const char* name)
{
    if (!name)
        return;
    // Longer names are cut at 300 bytes. The name is used when DemuxPack creates the writer, so a
    // later call has no effect on that writer. When memory runs out the old name stays.
    size_t n = strnlen(name, kMaxName);
    char* copy = new (std::nothrow) char[n + 1];
    if (!copy)
        return;
    memcpy(copy, name, n);
    copy[n] = 0;
    delete[] m_outName;
    m_outName = copy;
}

stream* CMpeg2TSDemux::FindStream(unsigned short pid) const
{
    return pid < kPidCount ? m_byPid[pid] : nullptr;
}

stream* CMpeg2TSDemux::GetStream(unsigned short pid)
{
    if (pid >= kPidCount)
        return nullptr;
    if (m_byPid[pid])
        return m_byPid[pid];
    // Made for any PID that turns up, even before a table names it. The map serves for walking all
    // streams and the table for direct lookup, so both must be set together.
    stream* s = new (std::nothrow) stream();
    if (s) {
        m_streams.Set(pid, s);
        m_byPid[pid] = s;
    }
    return s;
}

int CMpeg2TSDemux::AddTsData(const unsigned char* data, int length, unsigned headerPass)
{
    if (!data || length < 0)
        return -1;
    if (!m_input)
        return -1;
    // Every path below does what appending the bytes to the input buffer and
    // walking the buffer would do; the bytes are only copied where they have
    // to wait for more.
    int buffered = m_input->size();
    int synced = !m_detectPending && m_packetSize != 0;
    if (buffered > 0 && synced && buffered < m_packetSize && m_input->data()[0] == 0x47) {
        // Complete the packet begun in an earlier chunk; the buffer walk would
        // check the byte after it (when there is one) before taking it.
        int need = m_packetSize - buffered;
        // With 188-byte packets and 100 bytes waiting, 88 are needed, and byte 88 of the chunk
        // must be the next sync byte unless the chunk ends there. Otherwise the general path below
        // resynchronises.
        if (length >= need && (length == need || data[need] == 0x47)) {
            if (m_input->add(data, need) != 0)
                return -1;
            Process(headerPass);
            data += need;
            length -= need;
            buffered = m_input->size();
            if (buffered > 0) // the walk stopped there: the header is complete
                return m_input->add(data, length) != 0 ? -1 : 0;
        }
    }
    if (buffered == 0) {
        // With nothing waiting, packets are parsed straight from the caller's memory and only the
        // unused end is copied.
        int used = Walk(data, length, headerPass);
        if (m_input->add(data + used, length - used) != 0)
            return -1;
        return 0;
    }
    if (m_input->add(data, length) != 0)
        return -1;
    Process(headerPass);
    return 0;
}

int CMpeg2TSDemux::RemoveJunk(const unsigned char* d, int n)
{
    int i = 0;
    for (; i < n; ++i) {
        if (d[i] != 0x47)
            continue;
        // A 0x47 may also occur inside a packet, so it counts only if another follows one packet
        // length later. Near the end of the data this cannot be checked, and the byte is kept as a
        // candidate for when more arrives.
        if (n - i < 189 || d[i + 188] == 0x47)
            break;
        if (n - i < 205 || d[i + 204] == 0x47)
            break;
    }
    return i;
}

void CMpeg2TSDemux::GetStreamType(const unsigned char* d, int n)
{
    m_packetSize = 0;
    if (n < 1 || d[0] != 0x47)
        return;
    // Needs the byte after the packet: exactly 188 bytes leave the size at 0, and they wait until
    // at least one more byte shows the spacing.
    if (n > 188 && d[188] == 0x47)
        m_packetSize = 188;
    else if (n > 204 && d[204] == 0x47)
        m_packetSize = 204;
}

int CMpeg2TSDemux::Sync(const unsigned char* d, int n)
{
    // Returns how much junk to drop. Detection stays pending while the size is unknown, so the
    // next Walk tries again from the kept candidate.
    int skip = RemoveJunk(d, n);
    GetStreamType(d + skip, n - skip);
    m_detectPending = m_packetSize == 0;
    return skip;
}

int CMpeg2TSDemux::Process(unsigned headerPass)
{
    if (!m_input)
        return 0;
    // Walk does not change the buffer itself; the bytes it reports as used are dropped here, after
    // the last pointer into them is done with.
    m_input->consume(Walk(m_input->data(), m_input->size(), headerPass));
    return 0;
}

int CMpeg2TSDemux::Walk(const unsigned char* d, int n, unsigned headerPass)
{
    int pos = 0;
    if (m_detectPending || m_packetSize == 0) {
        pos += Sync(d, n);
        if (m_packetSize == 0)
            return pos;
    }
    // After a loss of sync the rest of the bytes are walked in the same call:
    // stopping there would leave them to grow by every chunk that has junk in
    // it. Each resync starts on a checked packet, so every round takes one.
    for (;;) {
        bool lost = false;
        while (n - pos >= m_packetSize) {
            const unsigned char* p = d + pos;
            // The sync byte of the following packet is tested as well when it is there, so a
            // packet with bytes missing is not parsed. The last packet in the data rests on its
            // own sync byte alone.
            if (p[0] != 0x47 || (n - pos > m_packetSize && p[m_packetSize] != 0x47)) {
                lost = true;
                break;
            }
            // pos is not moved past this packet, so it is demuxed again on the next walk and its
            // payload is not lost to the body pass. Negative results are ignored, and the walk
            // goes on with the next packet.
            if (DemuxPack(p, m_packetSize, headerPass) == 1)
                return pos; // the header is complete: the rest waits
            pos += m_packetSize;
        }
        if (!lost)
            return pos;
        qPrint("tsv: Error in CMpeg2TSDemux::Process - wrong stream...\n");
        pos += Sync(d + pos, n - pos);
        if (m_packetSize == 0)
            return pos;
    }
}

int CMpeg2TSDemux::DemuxPack(const unsigned char* pkt, int size, unsigned headerPass)
{
    if (!pkt)
        return -1;
    // Here the 188-byte packet follows a 4-byte prefix.
    if (size == 192) {
        pkt += 4;
        size = 188;
    } else if (size != 188) {
        return -1;
    }
    if (pkt[0] != 0x47)
        return -2;
    // The top bit says the packet arrived with an uncorrectable error. The next test refuses
    // scrambled payload.
    if (pkt[1] & 0x80)
        return -3;
    if (pkt[3] & 0xC0)
        return -4;
    int unitStart = (pkt[1] & 0x40) != 0;
    unsigned short pid = (unsigned short)(((pkt[1] & 0x1F) << 8) | pkt[2]);
    int afc = (pkt[3] >> 4) & 3;
    // PID 0x1FFF is stuffing, and without the low bit of afc the packet has an adaptation field
    // but no payload.
    if (pid == 0x1FFF || !(afc & 1)) {
        qPrint("Demux Pack error!\n");
        return 0;
    }
    const unsigned char* payload = pkt + 4;
    int len = 184;
    if (afc & 2) {
        int l = pkt[4];
        if (l > 183)
            return -5;
        // The adaptation field is its length byte plus l bytes. With l = 7 the payload starts at
        // byte 12 and has 183 - 7 = 176 bytes, which ends at 188.
        payload = pkt + 5 + l;
        len = 183 - l;
    }

    if (pid == 0) {
        if (unitStart) {
            // The section starts after the pointer field and the bytes it
            // skips (encoders that pack sections put filler or the end of an
            // earlier section there).
            if (len < 1 || payload[0] > len - 1)
                return -6;
            int skip = 1 + payload[0];
            payload += skip;
            len -= skip;
        }
        return DemuxPAT(payload, len);
    }

    stream* s = m_byPid[pid]; // pid has 13 bits
    if (!s && !(s = GetStream(pid)))
        return -30;
    if (s->m_programNumber == 0xFFFF)
        return 0;
    // The programme map is read in the header pass only, so the body pass works with the stream
    // types found there.
    if (s->m_streamType == 255)
        return headerPass ? DemuxPMT(payload, len, unitStart, s) : 0;

    const unsigned char* es = payload;
    int esLen = len;
    int pesStart = 0;
    if (unitStart && len >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
        // The whole PES header must lie in this packet. It takes 9 bytes plus headerDataLen: with
        // 10 of those and a full 184-byte payload, 165 bytes of stream data remain.
        if (len - 6 < 6)
            return -20;
        int headerDataLen = payload[8];
        if (len - 6 < 3 + headerDataLen)
            return -23;
        // Runs before m_pesCount is raised, so DemuxPES sees the number of earlier PES packets and
        // a count of 1 means the second one.
        DemuxPES(payload + 6, 3 + headerDataLen, s);
        s->m_streamId = payload[3];
        s->m_pesCount++;
        es = payload + 9 + headerDataLen;
        esLen = len - 9 - headerDataLen;
        pesStart = 1;
    }
    int type = s->m_streamType;

    if (headerPass) {
        if (type == 0x1B && !m_videoReady) {
            if (pesStart) {
                s->m_sliceHdrWait = 0;
                s->m_shift = 0xFFFFFFFF;
                s->m_seekSlice = 1;
            }
            // Parsing goes on over later packets while the first slice is still sought or its
            // header is incomplete, since parameter sets may fill the packets in between.
            if (s->m_seekSlice || s->m_sliceHdrWait)
                ParseH264(s, es, esLen, pesStart, 0, nullptr);
        }
        if (pesStart && type == 0x0F && !m_audioReady)
            ParseMP4a(s, es, esLen);
        // Both an H.264 rate and an ADTS header are needed, because the FLV header describes
        // picture and sound together.
        if (m_videoReady && m_audioReady) {
            m_headerReady = 1;
            if (!m_writer) {
                // A failed attempt leaves its buffers behind. The ready flags stay set, so a later
                // packet of the header pass gets here again and must free them first.
                delete m_flvHeader;
                delete m_flvBody;
                m_flvHeader = new (std::nothrow) CBuffer(kFlvHeaderSize);
                m_flvBody = new (std::nothrow) CBuffer(kFlvBodySize);
                m_writer = new (std::nothrow) CQaxFLVWriter();
                if (!m_writer || !m_flvHeader || !m_flvHeader->valid() || !m_flvBody ||
                    !m_flvBody->valid()) {
                    delete m_writer;
                    m_writer = nullptr;
                    m_headerReady = 0;
                    return -31;
                }
                m_writer->CreateFLV(m_outName, m_flvHeader, m_flvBody, (int)m_width,
                                    (int)m_height, m_sampleRate, 8, m_channelConfig, m_frameRate,
                                    m_audioBitRate);
                return 1;
            }
        }
        return 0;
    }

    if (type != 0x1B && type != 0x0F)
        return 0;
    if (pesStart) {
        if (type == 0x1B && s->m_sliceHdrWait)
            FinishSlice(s, 1);
        if (m_writer && s->m_framePending)
            FlushFrame(s);
        s->m_framePending = 1;
        s->m_frameDropped = 0;
        if (type == 0x1B) {
            s->m_prevFrameType = s->m_frameType;
            s->m_frameType = kFrameNone;
            // Old bytes are forgotten so that the end of one PES and the start of the next cannot
            // join into a start code.
            s->m_shift = 0xFFFFFFFF;
            s->m_seekSlice = 1;
        }
    }
    if (!s->m_framePending || s->m_frameDropped)
        return 0; // not inside a PES we follow
    if (type == 0x1B) {
        if (s->m_seekSlice) {
            // The frame starts at its first slice; what precedes it (delimiter,
            // parameter sets, SEI) may fill several packets.
            int offset = -1;
            ParseH264(s, es, esLen, pesStart, 1, &offset);
            if (offset < 0)
                return 0;
            // offset is the index of the NAL header byte, so the start code before it is left out
            // of the frame.
            AppendFrame(s, es + offset, esLen - offset);
            return 0;
        }
        // The bytes that complete the slice header are only copied for parsing; they are also
        // frame data and go on to AppendFrame below.
        if (s->m_sliceHdrWait)
            ParseH264(s, es, esLen, pesStart, 1, nullptr);
    }
    AppendFrame(s, es, esLen);
    return 0;
}

void CMpeg2TSDemux::AppendFrame(stream* s, const unsigned char* d, int len)
{
    if (len <= 0)
        return;
    if (!s->m_frame) {
        // Allocated on the first payload, so streams that carry no frames take no frame memory.
        s->m_frame = new (std::nothrow) CBuffer(kFrameSize);
        if (!s->m_frame || !s->m_frame->valid()) {
            delete s->m_frame;
            s->m_frame = nullptr;
            s->m_frameDropped = 1;
            return;
        }
    }
    if (s->m_frame->size() + (long long)len > kMaxFrame || s->m_frame->add(d, len) != 0) {
        // The buffered part goes too, as a frame with a hole is useless. The flag makes DemuxPack
        // skip the rest until the next PES clears it.
        s->m_frame->clear();
        s->m_frameDropped = 1;
    }
}

void CMpeg2TSDemux::FlushFrame(stream* s)
{
    s->m_framePending = 0;
    if (!s->m_frame)
        return;
    if (s->m_frame->size() > 0 && !s->m_frameDropped) {
        if (s->m_streamType == 0x1B) {
            // Audio tags take m_curTs, so it is set here before any audio that follows this frame
            // is written. The callers have already checked that m_writer exists.
            m_curTs = s->m_frameTs;
            m_writer->WriteVideo(s, s->m_frameTs, s->m_frameType == kFrameI);
        } else {
            m_writer->WriteAudio(s, m_curTs);
        }
    }
    // Runs for dropped frames as well, and keeps the array for the next frame.
    s->m_frame->clear();
}

int CMpeg2TSDemux::DemuxPAT(const unsigned char* sec, int len)
{
    if (!sec || len < 1 || sec[0] != 0)
        return 0;
    if (len < 8)
        return -7;
    int sectionLength = ((sec[1] & 0x0F) << 8) | sec[2];
    if (sectionLength + 3 > len)
        return -9;
    // The length counts 5 header bytes, 4 bytes per entry and 4 of CRC, so it is 9 + 4n. A length
    // of 13 gives (13 - 9) / 4 = 1 entry.
    if (sectionLength < 9 || sectionLength % 4 != 1)
        return -10;
    int entries = (sectionLength - 9) / 4;
    for (int i = 0; i < entries; ++i) {
        const unsigned char* e = sec + 8 + 4 * i;
        unsigned short program = (unsigned short)((e[0] << 8) | e[1]);
        unsigned short pid = (unsigned short)(((e[2] & 0x1F) << 8) | e[3]);
        stream* s = GetStream(pid);
        if (!s)
            return -30;
        s->m_programNumber = program;
        // 255 is this class's own mark for a PID that carries a programme map; DemuxPack tests for
        // it.
        s->m_streamType = 255;
        GetStreamTypeName(255, &s->m_kind);
    }
    return 0;
}

int CMpeg2TSDemux::DemuxPMT(const unsigned char* payload, int len, int unitStart, stream* pmt)
{
    if (!payload || len < 0 || !pmt)
        return -1;
    if (unitStart) {
        // Skip the pointer field and the bytes it points over.
        if (len < 1 || payload[0] > len - 1)
            return -13;
        const unsigned char* sec = payload + 1 + payload[0];
        int n = len - 1 - payload[0];
        // A new section discards a half-gathered one. Size 0 means no section is open, so
        // continuation packets are then refused.
        m_pmtSize = 0;
        if (n < 1 || sec[0] != 2)
            return 0;
        if (n < 12)
            return -13;
        int size = (((sec[1] & 0x0F) << 8) | sec[2]) + 3;
        // The length field has 12 bits and may ask for more than the array holds, so this must
        // come before the copy.
        if (size > (int)sizeof(m_pmtSection))
            return -141;
        int take = n < size ? n : size;
        memcpy(m_pmtSection, sec, take);
        m_pmtSize = size;
        m_pmtHave = take;
    } else {
        if (m_pmtSize == 0)
            return -142;
        int take = m_pmtSize - m_pmtHave;
        if (take > len)
            take = len;
        memcpy(m_pmtSection + m_pmtHave, payload, take);
        m_pmtHave += take;
    }
    if (m_pmtHave < m_pmtSize)
        return 0;

    const unsigned char* sec = m_pmtSection;
    // The size is copied and the members cleared before parsing, so an error return below leaves
    // no section open.
    int size = m_pmtSize;
    m_pmtSize = 0;
    m_pmtHave = 0;
    if (size < 12)
        return -13;
    int infoLen = ((sec[10] & 0x0F) << 8) | sec[11];
    if (size < infoLen + 12)
        return -15;
    int pos = 12 + infoLen;
    int end = size - 4; // CRC
    while (pos < end) {
        if (end - pos < 5)
            return -16;
        int type = sec[pos];
        // For the entry 1B E1 00 F0 00 the type is 0x1B, the PID is 0x100 after the three top bits
        // are masked off, and esInfo is 0, so the next entry is 5 bytes on.
        unsigned short pid = (unsigned short)(((sec[pos + 1] & 0x1F) << 8) | sec[pos + 2]);
        int esInfo = ((sec[pos + 3] & 0x0F) << 8) | sec[pos + 4];
        if (5 + esInfo > end - pos)
            return -18;
        stream* s = GetStream(pid);
        if (!s)
            return -30;
        // Tables repeat all the time; only a real change raises the version and rewrites the
        // stream.
        if (s->m_programNumber != pmt->m_programNumber || s->m_streamType != type) {
            s->m_programNumber = pmt->m_programNumber;
            s->m_streamType = (unsigned char)type;
            pmt->m_version++;
            s->m_version = pmt->m_version;
            GetStreamTypeName(type, &s->m_kind);
        }
        pos += 5 + esInfo;
    }
    return 0;
}

uint64_t CMpeg2TSDemux::DecodePts(const unsigned char* p)
{
    // The 33 bits are spread over five bytes as 3, 8, 7, 8 and 7 bits, with marker bits between
    // them. The bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second.
    return ((uint64_t)((p[0] >> 1) & 7) << 30) | ((uint64_t)p[1] << 22) |
           ((uint64_t)(p[2] >> 1) << 15) | ((uint64_t)p[3] << 7) | (uint64_t)(p[4] >> 1);
}

int CMpeg2TSDemux::DemuxPES(const unsigned char* hdr, int len, stream* s)
{
    if (!hdr || !s || len < 2)
        return -1;
    // The top two bits say which times follow: 3 for PTS then DTS, 2 for PTS alone, which then
    // serves as both. Otherwise the stream keeps the times of an earlier PES.
    int flags = hdr[1] >> 6;
    uint64_t pts, dts;
    if (flags == 3) {
        if (len < 13)
            return -1;
        pts = DecodePts(hdr + 3);
        dts = DecodePts(hdr + 8);
    } else if (flags == 2) {
        if (len < 8)
            return -1;
        pts = dts = DecodePts(hdr + 3);
    } else {
        return 0;
    }
    int64_t dtsX = s->m_hasDts ? Unwrap(s->m_lastDts, dts) : (int64_t)dts;
    // PTS is unwrapped against this DTS, not the last PTS, so the pair stays together across a
    // wrap: DTS 2^33 - 3000 with PTS 600 gives 2^33 + 600.
    int64_t ptsX = Unwrap(dtsX, pts);
    s->m_lastDts = dtsX;
    s->m_lastPts = ptsX;
    s->m_hasDts = 1;
    if (!s->m_hasPts || ptsX > s->m_highestPts) {
        s->m_highestPts = ptsX;
        s->m_hasPts = 1;
    }
    // Video takes its reference from its second PES (the first that carries
    // times from then on, should that one have none).
    if (!s->m_hasRef && s->m_pesCount >= (s->m_kind == kKindVideo ? 1 : 0)) {
        s->m_refTs = dtsX;
        s->m_hasRef = 1;
    }
    return 0;
}

int CMpeg2TSDemux::H264NalDeEscape(const unsigned char* nal, int len, unsigned char* out,
                                   int outCap, int* rawLen)
{
    *rawLen = 0;
    if (!nal || len < 1)
        return 0;
    int raw = 0;
    // The NAL header byte is left out of the output but counted in the raw length, so that
    // ParseH264 can store the parameter set with its header.
    int n = DeEscape(nal + 1, len - 1, out, outCap, &raw);
    *rawLen = raw + 1;
    return n;
}

int CMpeg2TSDemux::ParseH264(stream* s, const unsigned char* d, int len, int pesStart,
                             int bodyMode, int* offset)
{
    if (len <= 0)
        return 0;
    if (s->m_sliceHdrWait) {
        int take = (int)sizeof(s->m_sliceHdr) - s->m_sliceHdrLen;
        if (take > len)
            take = len;
        memcpy(s->m_sliceHdr + s->m_sliceHdrLen, d, take);
        s->m_sliceHdrLen += take;
        // Parses what has been gathered even if the array is still not full; a slice header is
        // followed over one further packet at most.
        FinishSlice(s, bodyMode);
        return 0;
    }
    for (int i = 0; i < len; ++i) {
        // The register lives in the stream, so a start code split between two packets is still
        // found. After 00 00 01 67 it holds 0x00000167, and the low five bits of 0x67 give NAL
        // type 7, an SPS.
        s->m_shift = (s->m_shift << 8) | d[i];
        if ((s->m_shift & 0xFFFFFF00u) != 0x00000100u)
            continue;
        int nalType = d[i] & 0x1F;
        if (nalType == 1 || nalType == 5) {
            if (offset)
                *offset = i;
            // Only the first slice of a picture is looked at, which is enough for its type and
            // time.
            s->m_seekSlice = 0;
            int take = len - i - 1;
            if (take > (int)sizeof(s->m_sliceHdr))
                take = (int)sizeof(s->m_sliceHdr);
            memcpy(s->m_sliceHdr, d + i + 1, take);
            s->m_sliceHdrLen = take;
            if (take < (int)sizeof(s->m_sliceHdr)) {
                s->m_sliceHdrWait = 1; // rest of the slice header is in the next packet
                return 0;
            }
            FinishSlice(s, bodyMode);
            return 0;
        }
        // In the body pass parameter sets are skipped, so those from the header pass stay in
        // force.
        if (bodyMode || (nalType != 7 && nalType != 8))
            continue;
        unsigned char tmp[256];
        int raw = 0;
        int n = H264NalDeEscape(d + i, len - i, tmp, (int)sizeof(tmp), &raw);
        unsigned char* copy = new (std::nothrow) unsigned char[raw];
        if (!copy)
            continue;
        memcpy(copy, d + i, raw);
        if (nalType == 7) {
            delete[] s->m_sps;
            s->m_sps = copy;
            s->m_spsLen = raw;
            DecodeSPS(s, tmp, n);
        } else {
            delete[] s->m_pps;
            s->m_pps = copy;
            s->m_ppsLen = raw;
            DecodePPS(s, tmp, n);
        }
    }
    return 0;
}

void CMpeg2TSDemux::FinishSlice(stream* s, int bodyMode)
{
    s->m_sliceHdrWait = 0;
    unsigned char tmp[sizeof(s->m_sliceHdr)];
    int raw = 0;
    int n = DeEscape(s->m_sliceHdr, s->m_sliceHdrLen, tmp, (int)sizeof(tmp), &raw);
    int frameType = kFrameNone;
    int64_t duration = DecodeSlice(s, tmp, n, &frameType);
    // In the header pass this is what completes the video side: DecodeSlice gives a positive
    // duration only once the slice leads through its PPS to a valid SPS. 3600 ticks give 90000 /
    // 3600 = 25 frames per second.
    if (duration > 0) {
        // A zero duration would divide by zero; a huge one gives rate 0.
        m_frameRate = (int)(90000 / duration);
        if (m_frameRate)
            m_videoReady = 1;
    }
    if (bodyMode && frameType != kFrameNone) {
        s->m_frameType = frameType;
        // Tags carry the decode time and the composition offset, so that
        // reordered (B) frames keep distinct, growing times. Times before the
        // reference count as 0.
        uint64_t dts = 0, pts = 0;
        // Division by 90 turns clock ticks into milliseconds. With reference 90000, DTS 97200 and
        // PTS 100800, dts is 80 and pts 120, so the composition offset is 40.
        if (s->m_hasDts && s->m_hasRef) {
            if (s->m_lastDts > s->m_refTs)
                dts = (uint64_t)(s->m_lastDts - s->m_refTs) / 90;
            if (s->m_lastPts > s->m_refTs)
                pts = (uint64_t)(s->m_lastPts - s->m_refTs) / 90;
        }
        s->m_frameTs = dts;
        uint64_t cts = pts > dts ? pts - dts : 0;
        // The FLV field is a signed 24-bit number, and this is its largest positive value.
        s->m_frameCts = cts > 0x7FFFFF ? 0x7FFFFF : (uint32_t)cts;
    }
}

int64_t CMpeg2TSDemux::DecodeSlice(stream* s, const unsigned char* d, int len, int* frameType)
{
    *frameType = kFrameNone;
    stBitReader r;
    init_rbits(&r, d, len * 8);
    read_golomb_ue(&r); // first_mb_in_slice
    uint32_t sliceType = read_golomb_ue(&r);
    if (r.m_error || sliceType > 9)
        return -1;
    if (sliceType >= 5)
        sliceType -= 5;
    if (sliceType == 2)
        *frameType = kFrameI;
    else if (sliceType == 0)
        *frameType = kFrameP;
    else if (sliceType == 1)
        *frameType = kFrameB;
    else
        return -2;
    uint32_t ppsId = read_golomb_ue(&r);
    if (r.m_error || ppsId > 255)
        return -3;
    // The frame type is already set here, so the body pass can type a frame even when no duration
    // can be worked out.
    int spsId = s->m_ppsToSps[ppsId];
    if (spsId < 0 || !s->m_spsInfo || !s->m_spsInfo[spsId].m_valid)
        return 0;
    const stSpsInfo& sps = s->m_spsInfo[spsId];
    skip_bits(&r, sps.m_frameNumBits);
    if (!sps.m_frameMbsOnly && read_bits1(&r))
        read_bits1(&r); // bottom_field_flag
    // A frame lasts two ticks, hence 180000 and not 90000. Units 1 and scale 50 give 3600; 1001
    // and 60000 give 3003. The product needs 64 bits. Without timing data 3600 is assumed.
    if (s->m_numUnitsInTick && s->m_timeScale)
        return (int64_t)((uint64_t)s->m_numUnitsInTick * 180000 / s->m_timeScale);
    return 3600;
}

int CMpeg2TSDemux::DecodeSPS(stream* s, const unsigned char* d, int len)
{
    stBitReader r;
    init_rbits(&r, d, len * 8);
    int profile = (int)read_bits(&r, 8);
    read_bits(&r, 8); // constraint flags
    int level = (int)read_bits(&r, 8);
    uint32_t id = read_golomb_ue(&r);
    if (r.m_error || id > 255)
        return -1;
    int maxRate = -1;
    for (const stLevelRate& e : kLevelRates) {
        if (e.level >= level) {
            maxRate = e.kbps * 125;
            break;
        }
    }
    if (maxRate < 0)
        return -2;
    // These profiles carry extra chroma, bit depth and scaling fields. None is kept, but each must
    // be read to reach the picture size behind them.
    if (profile >= 100) {
        uint32_t chroma = read_golomb_ue(&r);
        if (chroma == 3)
            read_bits1(&r);
        read_golomb_ue(&r);
        read_golomb_ue(&r);
        read_bits1(&r);
        if (read_bits1(&r)) {
            for (int i = 0; i < 8 && !r.m_error; ++i) {
                if (!read_bits1(&r))
                    continue;
                int size = i < 6 ? 16 : 64;
                int last = 8, next = 8;
                for (int j = 0; j < size && !r.m_error; ++j) {
                    if (next != 0) {
                        int delta = read_golomb_se(&r);
                        // A result of 0 ends the reads for this list: from 8, a delta of -8 gives
                        // 256 % 256 = 0. The 64-bit sum cannot overflow whatever the delta, and a
                        // negative remainder is brought back into range below.
                        next = (int)(((int64_t)last + delta + 256) % 256);
                        if (next < 0)
                            next += 256;
                    }
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    uint32_t log2MaxFrameNum = read_golomb_ue(&r);
    if (r.m_error || log2MaxFrameNum > 12)
        return -3;
    uint32_t pocType = read_golomb_ue(&r);
    if (pocType == 0) {
        read_golomb_ue(&r);
    } else if (pocType == 1) {
        read_bits1(&r);
        read_golomb_se(&r);
        read_golomb_se(&r);
        uint32_t cycle = read_golomb_ue(&r);
        if (cycle > 255)
            return -4;
        for (uint32_t i = 0; i < cycle && !r.m_error; ++i)
            read_golomb_se(&r);
    }
    read_golomb_ue(&r); // num_ref_frames
    read_bits1(&r);
    uint32_t wMbs = read_golomb_ue(&r);
    uint32_t hMaps = read_golomb_ue(&r);
    // Beyond 65536 pixels a side no picture is real; refusing keeps sizes in range.
    if (r.m_error || wMbs >= 4096 || hMaps >= 4096)
        return -5;
    int frameMbsOnly = (int)read_bits1(&r);
    if (r.m_error)
        return -6;
    if (!s->m_spsInfo) {
        // The parentheses zero the entries, so m_valid is 0 for each SPS not yet seen. The array
        // covers every id the check above lets through.
        s->m_spsInfo = new (std::nothrow) stSpsInfo[256]();
        if (!s->m_spsInfo)
            return -7;
    }
    stSpsInfo& info = s->m_spsInfo[id];
    // Stored before the cropping and VUI fields are read, so an error in those still leaves a
    // usable size. An mb width field of 119 gives 120 * 16 = 1920 pixels.
    info.m_valid = 1;
    info.m_width = ((int)wMbs + 1) * 16;
    info.m_height = ((int)hMaps + 1) * 16;
    info.m_frameNumBits = (int)log2MaxFrameNum + 4;
    info.m_frameMbsOnly = frameMbsOnly;
    info.m_maxBitRate = maxRate;
    m_width = info.m_width;
    m_height = info.m_height;
    if (!frameMbsOnly)
        read_bits1(&r);
    read_bits1(&r); // direct_8x8_inference_flag
    if (read_bits1(&r)) {
        for (int i = 0; i < 4; ++i)
            read_golomb_ue(&r);
    }
    if (r.m_error)
        return -8;
    if (read_bits1(&r))
        return DecodeVUI(s, &r);
    return 0;
}

int CMpeg2TSDemux::DecodeHdr(stBitReader* r)
{
    // Nothing here is kept; the fields are read only to leave the reader at the right bit for the
    // caller.
    uint32_t cpbCountMinus1 = read_golomb_ue(r);
    if (r->m_error || cpbCountMinus1 > 31)
        return -1;
    read_bits(r, 4); // bit_rate_scale
    read_bits(r, 4); // cpb_size_scale
    for (uint32_t i = 0; i <= cpbCountMinus1 && !r->m_error; ++i) {
        read_golomb_ue(r);
        read_golomb_ue(r);
        read_bits1(r);
    }
    read_bits(r, 20); // four 5-bit delay and offset lengths
    return r->m_error ? -1 : 0;
}

int CMpeg2TSDemux::DecodeVUI(stream* s, stBitReader* r)
{
    if (read_bits1(r)) {
        uint32_t idc = read_bits(r, 8);
        // 255 means the aspect ratio is written out as two 16-bit numbers instead of a table
        // index.
        if (idc == 255) {
            read_bits(r, 16);
            read_bits(r, 16);
        } else if (idc > 16) {
            return -20;
        }
    }
    if (read_bits1(r))
        read_bits1(r);
    if (read_bits1(r)) {
        read_bits(r, 3);
        read_bits1(r);
        if (read_bits1(r)) {
            read_bits(r, 8);
            read_bits(r, 8);
            read_bits(r, 8);
        }
    }
    if (read_bits1(r)) {
        read_golomb_ue(r);
        read_golomb_ue(r);
    }
    if (read_bits1(r)) {
        uint32_t units = read_bits(r, 32);
        uint32_t scale = read_bits(r, 32);
        int fixed = (int)read_bits1(r);
        // Zeros are refused before anything is stored, so DecodeSlice can divide by m_timeScale.
        // Values already stored survive errors further on.
        if (r->m_error || units == 0 || scale == 0)
            return -21;
        s->m_numUnitsInTick = units;
        s->m_timeScale = scale;
        s->m_fixedFrameRate = fixed;
    }
    int nalHrd = (int)read_bits1(r);
    if (nalHrd && DecodeHdr(r) < 0)
        return -22;
    int vclHrd = (int)read_bits1(r);
    if (vclHrd && DecodeHdr(r) < 0)
        return -22;
    // This bit is present only when at least one of the two HRD blocks was.
    if (nalHrd || vclHrd)
        read_bits1(r);
    read_bits1(r); // pic_struct_present_flag
    if (r->m_error)
        return -23;
    if (remaining_bits(r) > 0 && read_bits1(r)) {
        read_bits1(r);
        read_golomb_ue(r);
        read_golomb_ue(r);
        read_golomb_ue(r);
        read_golomb_ue(r);
        uint32_t reorder = read_golomb_ue(r);
        read_golomb_ue(r);
        if (reorder > 16)
            return -24;
    }
    return r->m_error ? -23 : 0;
}

int CMpeg2TSDemux::DecodePPS(stream* s, const unsigned char* d, int len)
{
    stBitReader r;
    init_rbits(&r, d, len * 8);
    uint32_t ppsId = read_golomb_ue(&r);
    if (r.m_error || ppsId > 255)
        return -1;
    uint32_t spsId = read_golomb_ue(&r);
    if (r.m_error || spsId > 255)
        return -2;
    // Only the link is recorded, without asking for the SPS, so the two sets may arrive in either
    // order; DecodeSlice checks the SPS when it follows the link.
    s->m_ppsToSps[ppsId] = (short)spsId;
    return 0;
}

int CMpeg2TSDemux::ParseMP4a(stream* s, const unsigned char* d, int len)
{
    if (!d || len < 7)
        return -1;
    stBitReader r;
    init_rbits(&r, d, 56);
    // The PES must begin with an ADTS header. If not, m_audioReady stays 0 and the next audio PES
    // of the header pass is tried.
    if (read_bits(&r, 12) != 0xFFF)
        return -2;
    read_bits1(&r); // ID
    read_bits(&r, 2);
    int protectionAbsent = (int)read_bits1(&r);
    int profile = (int)read_bits(&r, 2);
    int sf = (int)read_bits(&r, 4);
    read_bits1(&r);
    int channels = (int)read_bits(&r, 3);
    read_bits(&r, 4);
    int frameLength = (int)read_bits(&r, 13);
    read_bits(&r, 11);
    int blocks = (int)read_bits(&r, 2);
    // Indexes 13 to 15 name no rate an ADTS stream can carry.
    if (kAdtsRates[sf] == 0)
        return -3;
    s->m_objectType = profile != 0 ? 1 : 4;
    s->m_sfIndex = sf;
    s->m_channelConfig = channels;
    s->m_sampleRate = kAdtsRates[sf];
    // The header is 7 bytes, or 9 with its checksum.
    s->m_adtsHeaderLen = protectionAbsent ? 7 : 9;
    s->m_frameLength = frameLength;
    m_sampleRate = s->m_sampleRate;
    m_channelConfig = channels;
    m_audioReady = 1;
    // Estimated from this one frame, each block holding 1024 samples: 44100 Hz and 372 bytes with
    // blocks 0 give 128165 bits per second.
    m_audioBitRate = (int)((int64_t)s->m_sampleRate * frameLength * 8 / ((blocks + 1) * 1024));
    return 0;
}

int CMpeg2TSDemux::PeekOutput(const unsigned char** data)
{
    *data = nullptr;
    if (!m_headerReady || !m_flvHeader || !m_flvBody)
        return 0;
    // The FLV header must be drained before any body byte. The pointer leads into the buffer
    // itself, so it holds only until more output is added or skipped.
    CBuffer* src = m_flvHeader->size() > 0 ? m_flvHeader : m_flvBody;
    *data = src->data();
    return src->size();
}

int CMpeg2TSDemux::SkipOutput(int n)
{
    if (!m_headerReady || !m_flvHeader || !m_flvBody || n <= 0)
        return 0;
    // Uses the same test as PeekOutput, so a skip right after a peek drops from the buffer that
    // was shown, and no more than it holds.
    CBuffer* src = m_flvHeader->size() > 0 ? m_flvHeader : m_flvBody;
    return src->consume(n);
}

int CMpeg2TSDemux::Read(unsigned char* dst, int length)
{
    if (!dst || length <= 0)
        return 0;
    const unsigned char* src = nullptr;
    // One call does not cross from header to body. With 400 header bytes, 5000 body bytes and
    // length 4096, the reads return 400, 4096 and 904.
    int n = PeekOutput(&src);
    if (n > length)
        n = length;
    if (n <= 0)
        return 0;
    memcpy(dst, src, n);
    return SkipOutput(n);
}

int CMpeg2TSDemux::Flush()
{
    if (!m_writer || !m_headerReady)
        return 0;
    int n = 0;
    // Audio first: its tags take the time of the video frame written last,
    // as they would had the next PES of each stream arrived.
    for (int type : {0x0F, 0x1B}) {
        for (unsigned i = 0; i < m_streams.Size(); ++i) {
            stream* s = m_streams[i];
            // Flushed streams are no longer pending, so a second call returns 0, and payload still
            // to come for a flushed PES is ignored until the next one starts. The count includes
            // frames that were empty or dropped.
            if (!s || s->m_streamType != type || !s->m_framePending)
                continue;
            if (type == 0x1B && s->m_sliceHdrWait)
                FinishSlice(s, 1);
            FlushFrame(s);
            ++n;
        }
    }
    return n;
}

void CMpeg2TSDemux::ResetBuf()
{
    // Unparsed input is discarded, while the detected packet size, stream types and frames being
    // gathered are left alone here.
    if (m_input)
        m_input->clear();
    if (m_writer)
        m_writer->ResetDstBuf();
}
