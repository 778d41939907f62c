/*
 * Turns a stream's buffered H.264 and AAC frames into FLV tags, writing them to a body buffer, a
 * file or both. CreateFLV stores the settings and has WriteHead emit the file header and metadata,
 * so it comes before the first frame. WriteVideo and WriteAudio then take the bytes in the
 * stream's m_frame, get room from BeginTag, fill in the payload, close it with EndTag and empty
 * m_frame. The stream's m_seqHeaderPending tells both that the decoder configuration has still to
 * be sent. The header and body buffers are borrowed and are not freed here.
 */
#include "CQaxFLVWriter.h"

#include <cstring>

#include "CBuffer.h"
#include "QaxBits.h"
#include "TsStream.h"

namespace {

// The put functions append big-endian values. The cast keeps the low byte, so callers may leave
// higher bits in x: put16 of 0x12345 appends 23 45.
void put8(std::vector<unsigned char>& v, unsigned x)
{
    v.push_back((unsigned char)x);
}

void put16(std::vector<unsigned char>& v, unsigned x)
{
    put8(v, x >> 8);
    put8(v, x);
}

void put24(std::vector<unsigned char>& v, unsigned x)
{
    put8(v, x >> 16);
    put16(v, x);
}

void put32(std::vector<unsigned char>& v, uint32_t x)
{
    put16(v, x >> 16);
    put16(v, x);
}

// Copies the bit pattern through memcpy, which avoids reading a double through a pointer of
// another type. 500.0 goes out as 40 7F 40 and five zero bytes.
void put_double(std::vector<unsigned char>& v, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    put32(v, (uint32_t)(bits >> 32));
    put32(v, (uint32_t)bits);
}

// Overwrites three bytes that are already in v, so at + 2 must lie inside it.
void set24(std::vector<unsigned char>& v, size_t at, unsigned x)
{
    v[at] = (unsigned char)(x >> 16);
    v[at + 1] = (unsigned char)(x >> 8);
    v[at + 2] = (unsigned char)x;
}

// AMF0 string value with its marker.
void write_string(std::vector<unsigned char>& v, const char* text)
{
    size_t n = strlen(text);
    // An empty text becomes the AMF0 null marker, with no length after it.
    if (n == 0) {
        put8(v, 0x05);
        return;
    }
    // The ordinary string marker has a 16-bit length; longer text takes the long-string marker
    // with 32 bits.
    if (n > 65535) {
        put8(v, 0x0C);
        put32(v, (uint32_t)n);
    } else {
        put8(v, 0x02);
        put16(v, (unsigned)n);
    }
    v.insert(v.end(), text, text + n);
}

// A property name has a bare 16-bit length and no type marker, so write_string cannot be used for
// it.
void put_name(std::vector<unsigned char>& v, const char* name)
{
    size_t n = strlen(name);
    put16(v, (unsigned)n);
    v.insert(v.end(), name, name + n);
}

void prop_number(std::vector<unsigned char>& v, const char* name, double d)
{
    put_name(v, name);
    put8(v, 0x00);
    put_double(v, d);
}

void prop_bool(std::vector<unsigned char>& v, const char* name, int b)
{
    put_name(v, name);
    put8(v, 0x01);
    put8(v, b ? 1 : 0);
}

void prop_string(std::vector<unsigned char>& v, const char* name, const char* text)
{
    put_name(v, name);
    write_string(v, text);
}

} // namespace

CQaxFLVWriter::CQaxFLVWriter()
    : m_file(nullptr), m_header(nullptr), m_body(nullptr), m_width(0), m_height(0),
      m_sampleRate(0), m_channelConfig(0), m_audioBitRate(0), m_frameRate(0), m_lastTagSize(0)
{
}

CQaxFLVWriter::~CQaxFLVWriter()
{
    Reset();
}

// While a file is open a further call changes nothing; Close or Reset comes first. Without an open
// file a further call replaces the settings and writes the header again, which empties both
// buffers. The buffers must outlive their use here.
int CQaxFLVWriter::CreateFLV(const char* name, CBuffer* header, CBuffer* body, int width,
                             int height, int sampleRate, int sampleSize, int channelConfig,
                             int frameRate, int audioBitRate)
{
    if (m_file)
        return 0;
    m_header = header;
    m_body = body;
    m_width = width;
    m_height = height;
    m_sampleRate = sampleRate;
    m_channelConfig = channelConfig;
    m_frameRate = frameRate;
    m_audioBitRate = audioBitRate;
    if (name && *name)
        m_file = fopen(name, "wb");
    WriteHead();
    return 0;
}

int CQaxFLVWriter::WriteHead()
{
    if (!m_file && !m_header)
        return 0;
    std::vector<unsigned char> h;
    h.reserve(400);
    // Signature, version 1 and the flags for audio plus video. The header length 9 and the zero
    // size of the tag before the first one follow.
    h.insert(h.end(), {'F', 'L', 'V', 1, 0x05});
    put32(h, 9);
    put32(h, 0);
    put8(h, 18);
    // The script tag's size is not known yet. Three zero bytes hold its place at offset 14, and
    // set24 fills them once the metadata is complete.
    size_t sizeAt = h.size();
    put24(h, 0);
    put24(h, 0);
    put8(h, 0);
    put24(h, 0);
    size_t dataStart = h.size();
    write_string(h, "onMetaData");
    put8(h, 0x08);
    put32(h, 0);
    // The duration here and the filesize below are written as 0 and stay so, since no method goes
    // back to the header.
    prop_number(h, "duration", 0);
    prop_string(h, "metadatacreator", "Tesk Technology Center");
    prop_bool(h, "hasVideo", 1);
    prop_bool(h, "hasAudio", 1);
    prop_number(h, "audiodatarate", m_audioBitRate / 1000.0);
    prop_string(h, "videocodecid", "avc1");
    prop_string(h, "audiocodecid", "mp4a");
    prop_number(h, "width", m_width);
    prop_number(h, "height", m_height);
    prop_number(h, "videodatarate", 500);
    prop_number(h, "framerate", m_frameRate);
    prop_bool(h, "hasKeyframes", 1);
    prop_bool(h, "stereo", m_channelConfig > 1);
    prop_number(h, "filesize", 0);
    // An empty name (00 00) and the end marker 09 close the property list.
    put24(h, 9);
    unsigned dataSize = (unsigned)(h.size() - dataStart);
    set24(h, sizeAt, dataSize);
    // The size after a tag covers its 11-byte header and its data, but not these four bytes.
    put32(h, 11 + dataSize);
    m_lastTagSize = 11 + dataSize;

    if (m_file)
        fwrite(h.data(), 1, h.size(), m_file);
    if (m_header) {
        // A new header starts a new output, so tags left in the body from before are dropped with
        // the old header.
        m_header->clear();
        if (m_body)
            m_body->clear();
        if (m_header->add(h.data(), (int)h.size()) != 0)
            return -1;
    }
    return 0;
}

namespace {

// The Be functions store into memory that already has room, and return the position after the
// value so that calls can be chained.
unsigned char* Be16(unsigned char* p, unsigned x)
{
    p[0] = (unsigned char)(x >> 8);
    p[1] = (unsigned char)x;
    return p + 2;
}

unsigned char* Be24(unsigned char* p, unsigned x)
{
    p[0] = (unsigned char)(x >> 16);
    return Be16(p + 1, x);
}

unsigned char* Be32(unsigned char* p, uint32_t x)
{
    Be16(p, x >> 16);
    return Be16(p + 2, x);
}

const int kTagHeader = 11;
const int kTagTrailer = 4;

} // namespace

// A non-null result must be filled with exactly dataSize bytes from offset 11 and passed to EndTag
// with the same dataSize, before the next BeginTag.
unsigned char* CQaxFLVWriter::BeginTag(int type, uint64_t timestampMs, int dataSize)
{
    // A tag's size field has 24 bits: a larger one is never begun.
    if (dataSize < 0 || dataSize > kMaxTagData)
        return nullptr;
    int total = kTagHeader + dataSize + kTagTrailer;
    unsigned char* p;
    if (m_body) {
        // Built in place at the end of the body buffer.
        p = m_body->reserve(total);
    } else {
        m_tag.resize((size_t)total);
        p = m_tag.data();
    }
    if (!p)
        return nullptr;
    p[0] = (unsigned char)type;
    Be24(p + 1, (unsigned)dataSize);
    // The low 24 bits of the time come first and bits 24 to 30 follow in a byte of their own:
    // 0x01234567 is stored as 23 45 67 01. The time thus wraps after 31 bits.
    Be24(p + 4, (unsigned)(timestampMs & 0xFFFFFF));
    p[7] = (unsigned char)((timestampMs >> 24) & 0x7F);
    Be24(p + 8, 0);
    return p;
}

// The body keeps the tag even when the file write fails; the result is then -1. Until commit the
// bytes are only reserved space in the body.
int CQaxFLVWriter::EndTag(unsigned char* tag, int dataSize)
{
    int total = kTagHeader + dataSize + kTagTrailer;
    Be32(tag + kTagHeader + dataSize, (uint32_t)(kTagHeader + dataSize));
    m_lastTagSize = kTagHeader + dataSize;
    int rc = 0;
    if (m_file && fwrite(tag, 1, (size_t)total, m_file) != (size_t)total)
        rc = -1;
    if (m_body)
        m_body->commit(total);
    return rc;
}

int CQaxFLVWriter::WriteVideo(stream* s, uint64_t timestampMs, int keyframe)
{
    if (!s)
        return -1;
    CBuffer* frame = s->m_frame;
    int n = frame ? frame->size() : 0;
    int rc = 0;
    if (s->m_seqHeaderPending) {
        // A decoder can start only at a keyframe with its SPS and PPS, so earlier frames are
        // emptied and reported as success. Four SPS bytes are the minimum because bytes 1 to 3 are
        // copied into the record.
        if (!keyframe || s->m_spsLen < 4 || s->m_ppsLen < 1) {
            if (frame)
                frame->clear();
            return 0;
        }
        // AVC decoder configuration record.
        int dataSize = 5 + 11 + s->m_spsLen + s->m_ppsLen;
        unsigned char* tag = BeginTag(9, timestampMs, dataSize);
        if (tag) {
            unsigned char* p = tag + kTagHeader;
            *p++ = 0x17;
            *p++ = 0;
            p = Be24(p, 0);
            *p++ = 1;
            *p++ = s->m_sps[1];
            *p++ = s->m_sps[2];
            *p++ = s->m_sps[3];
            *p++ = 0xFF;
            *p++ = 0xE1;
            p = Be16(p, (unsigned)s->m_spsLen);
            memcpy(p, s->m_sps, (size_t)s->m_spsLen);
            p += s->m_spsLen;
            *p++ = 1;
            p = Be16(p, (unsigned)s->m_ppsLen);
            memcpy(p, s->m_pps, (size_t)s->m_ppsLen);
            rc = EndTag(tag, dataSize);
        } else {
            rc = -1;
        }
        s->m_seqHeaderPending = 0;
    }
    if (n == 0)
        return rc;
    // The same 5 opening bytes plus a 4-byte length before the frame. That length width has to
    // agree with the 0xFF byte in the configuration record.
    int dataSize = 9 + n;
    unsigned char* tag = n <= kMaxTagData - 9 ? BeginTag(9, timestampMs, dataSize) : nullptr;
    if (tag) {
        unsigned char* p = tag + kTagHeader;
        *p++ = keyframe ? 0x17 : 0x27;
        *p++ = 1;
        // The composition offset: a player adds it to the tag's decode time to get the
        // presentation time.
        p = Be24(p, s->m_frameCts);
        p = Be32(p, (uint32_t)n);
        memcpy(p, frame->data(), (size_t)n);
        if (EndTag(tag, dataSize) != 0)
            rc = -1;
    } else {
        rc = -1;
    }
    frame->clear();
    return rc;
}

// Walks the buffer from one ADTS header to the next. Where the bytes do not form a usable header
// it moves on by one byte and tries again, so it finds its place after damaged data.
int CQaxFLVWriter::WriteAudio(stream* s, uint64_t timestampMs)
{
    if (!s || !s->m_frame)
        return -1;
    CBuffer* buf = s->m_frame;
    const unsigned char* d = buf->data();
    int n = buf->size();
    int pos = 0;
    int k = 0;
    int rc = 0;
    // 7 bytes is the shorter ADTS header, and the fields read below end at byte 5.
    while (n - pos >= 7) {
        const unsigned char* h = d + pos;
        // Syncword 0xFFF and layer 0, then a usable rate and length.
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            ++pos;
            continue;
        }
        // The low bit of byte 1 is set when there is no checksum; otherwise two CRC bytes lengthen
        // the header to 9.
        int headerLen = (h[1] & 1) ? 7 : 9;
        int profile = h[2] >> 6;
        int sf = (h[2] >> 2) & 0x0F;
        int channels = ((h[2] & 1) << 2) | (h[3] >> 6);
        // A 13-bit length spread over three bytes, counting the header too. The test below for
        // less than headerLen keeps raw from going negative.
        int frameLen = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (kAdtsRates[sf] == 0 || frameLen < headerLen) {
            ++pos;
            continue;
        }
        if (frameLen > n - pos)
            break; // cut short: not written
        if (s->m_adtsHeaderLen == 0) {
            // A stream the header pass did not read: take its values from here.
            s->m_objectType = profile != 0 ? 1 : 4;
            s->m_sfIndex = sf;
            s->m_channelConfig = channels;
            s->m_sampleRate = kAdtsRates[sf];
            s->m_adtsHeaderLen = headerLen;
            s->m_frameLength = frameLen;
        }
        // Later frames of one PES follow the first by their duration, and no
        // frame starts before the previous one has ended: the stream's
        // timestamps only grow.
        uint64_t duration = 1024 * 1000 / (unsigned)kAdtsRates[sf];
        // Multiplying by k before dividing keeps the rounding from adding up: at 44100 Hz frame 5
        // is 5120000 / 44100 = 116 ms after the first, while five times the rounded 23 would give
        // 115.
        uint64_t ts = timestampMs + (uint64_t)k * 1024 * 1000 / (unsigned)kAdtsRates[sf];
        if (s->m_audioTsSet && ts < s->m_lastAudioTs + s->m_lastAudioDur)
            ts = s->m_lastAudioTs + s->m_lastAudioDur;

        unsigned char asc[4];
        int ascLen = 0;
        if (s->m_seqHeaderPending) {
            stBitWriter w;
            // m_objectType holds one less than the number written. The fields add up to 16 bits
            // for the short form and 32 for type 5, which matches the 2 or 4 bytes of ascLen. Type
            // 2, index 4 and two channels give 12 10.
            int objectType = s->m_objectType + 1;
            ascLen = objectType == 5 ? 4 : 2;
            init_wbits(&w, asc, ascLen);
            put_bits(&w, 5, objectType);
            put_bits(&w, 4, s->m_sfIndex);
            put_bits(&w, 4, s->m_channelConfig);
            put_bits(&w, 1, 0);
            put_bits(&w, 1, 0);
            if (objectType == 5) {
                put_bits(&w, 1, 1);
                put_bits(&w, 5, 17);
                put_bits(&w, 11, 0);
            } else {
                put_bits(&w, 1, 0);
            }
        }
        int raw = frameLen - headerLen;
        int dataSize = 2 + ascLen + raw;
        unsigned char* tag = BeginTag(8, ts, dataSize);
        if (tag) {
            unsigned char* p = tag + kTagHeader;
            *p++ = 0xAF;
            *p++ = s->m_seqHeaderPending ? 0 : 1;
            // ascLen is 0 once the configuration has been sent, so this copies nothing and the raw
            // frame follows the two opening bytes directly.
            memcpy(p, asc, (size_t)ascLen);
            memcpy(p + ascLen, h + headerLen, (size_t)raw);
            if (EndTag(tag, dataSize) != 0)
                rc = -1;
        } else {
            rc = -1;
        }
        s->m_seqHeaderPending = 0;
        s->m_lastAudioTs = ts;
        s->m_lastAudioDur = duration ? duration : 1;
        s->m_audioTsSet = 1;
        pos += frameLen;
        ++k;
    }
    buf->clear();
    return rc;
}

// Drops the tags held in the body; the header buffer and the file are left alone.
void CQaxFLVWriter::ResetDstBuf()
{
    if (m_body)
        m_body->clear();
}

void CQaxFLVWriter::Close()
{
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

// Lets go of the borrowed buffers without freeing them. CreateFLV must supply them again before
// more output.
void CQaxFLVWriter::Reset()
{
    Close();
    m_header = nullptr;
    m_body = nullptr;
    m_width = m_height = 0;
    m_sampleRate = m_channelConfig = m_audioBitRate = m_frameRate = 0;
    m_lastTagSize = 0;
}
