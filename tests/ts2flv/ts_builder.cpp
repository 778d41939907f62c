/*
 * Builds small MPEG transport streams byte by byte, runs them through the converter and takes the
 * FLV result apart. Elementary data from H264Au and Adts is wrapped by Pes, and tables from
 * PsiSection by Section; both paths end in Packet, which appends 188 bytes to out. Packets
 * therefore lie in the order of the calls, with a continuity count kept per PID in m_cc.
 * ConvertInPieces feeds such a stream to a CQaxTStoFLV and collects the output, whose tag framing
 * ParseFlv then checks.
 */
#include "ts_builder.h"

#include <algorithm>
#include <cstring>

#include "CQaxTStoFLV.h"
#include "QaxBits.h"

namespace {

// Works from the highest bit down, starts with all ones and has no final inversion, as PSI
// sections require.
uint32_t Crc32Mpeg(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= (uint32_t)p[i] << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

struct Bits {
    uint8_t buf[256];
    stBitWriter w;
    Bits() { init_wbits(&w, buf, sizeof(buf)); }
    void u(int n, uint32_t v) { put_bits(&w, n, v); }
    // Exp-Golomb code: v + 1 in binary, led by one zero fewer than it has bits. For v = 4, x is
    // 101, len is 2 and the output is 00101.
    void ue(uint32_t v)
    {
        uint64_t x = (uint64_t)v + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        u(len, 0);
        u(len + 1, (uint32_t)x);
    }
    // Call this once and last, because it writes the stop bit into the same writer.
    Bytes Rbsp()
    {
        u(1, 1); // stop bit
        Bytes b(buf, buf + (w.m_pos + 7) / 8);
        // Emulation prevention.
        Bytes out;
        int zeros = 0;
        for (uint8_t c : b) {
            // Two zeros followed by a byte of 0 to 3 would look like a start code, so 00 00 01
            // becomes 00 00 03 01. The inserted 3 ends the run, hence the reset.
            if (zeros >= 2 && c <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(c);
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return out;
    }
};

} // namespace

// Uses at most 184 bytes of data. Shorter payloads are moved to the end of the packet behind an
// adaptation field.
void TsBuilder::Packet(int pid, bool unitStart, const uint8_t* data, int len)
{
    uint8_t p[188];
    memset(p, 0xFF, sizeof(p));
    p[0] = 0x47;
    p[1] = (uint8_t)((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = (uint8_t)pid;
    int cc = m_cc[pid]++ & 0x0F;
    if (len >= 184) {
        p[3] = (uint8_t)(0x10 | cc);
        memcpy(p + 4, data, 184);
    } else {
        p[3] = (uint8_t)(0x30 | cc);
        // The length byte itself takes one of the 184 bytes. For len = 100, l is 83 and the
        // payload starts at byte 88; for len = 183, l is 0 and there is no flags byte either.
        int l = 183 - len;
        p[4] = (uint8_t)l;
        if (l > 0)
            p[5] = 0;
        memcpy(p + 5 + l, data, len);
    }
    out.insert(out.end(), p, p + 188);
}

// pointer is the number of filler bytes placed before the section, so tests can start it away from
// the front of the payload.
void TsBuilder::Section(int pid, const Bytes& section, int pointer)
{
    Bytes payload;
    payload.push_back((uint8_t)pointer);
    payload.insert(payload.end(), (size_t)pointer, (uint8_t)0x5A);
    payload.insert(payload.end(), section.begin(), section.end());
    size_t pos = 0;
    bool first = true;
    while (pos < payload.size()) {
        uint8_t chunk[184];
        // The rest of the last packet stays 0xFF, which is the stuffing value after a section, so
        // no adaptation field is needed.
        memset(chunk, 0xFF, sizeof(chunk));
        size_t n = payload.size() - pos < 184 ? payload.size() - pos : 184;
        memcpy(chunk, payload.data() + pos, n);
        Packet(pid, first, chunk, 184);
        first = false;
        pos += n;
    }
}

Bytes PsiSection(int tableId, int idExt, const Bytes& body)
{
    Bytes s;
    // Counts what follows the length field: five more header bytes, the body and the CRC. A 4-byte
    // body gives 13, and 16 bytes in all.
    int sectionLength = 5 + (int)body.size() + 4;
    s.push_back((uint8_t)tableId);
    s.push_back((uint8_t)(0xB0 | ((sectionLength >> 8) & 0x0F)));
    s.push_back((uint8_t)sectionLength);
    s.push_back((uint8_t)(idExt >> 8));
    s.push_back((uint8_t)idExt);
    s.push_back(0xC1);
    s.push_back(0);
    s.push_back(0);
    s.insert(s.end(), body.begin(), body.end());
    // The CRC covers everything from the table id on, so it must be taken before its own bytes are
    // added.
    uint32_t crc = Crc32Mpeg(s.data(), s.size());
    for (int i = 3; i >= 0; --i)
        s.push_back((uint8_t)(crc >> (8 * i)));
    return s;
}

void TsBuilder::Pat(int pmtPid, int program, int pointer)
{
    Bytes body = {(uint8_t)(program >> 8), (uint8_t)program, (uint8_t)(0xE0 | (pmtPid >> 8)),
                  (uint8_t)pmtPid};
    Section(0, PsiSection(0, 1, body), pointer);
}

void TsBuilder::Pmt(int pmtPid, const std::vector<std::pair<int, int>>& typePid, int program,
                    int infoLen, int pointer)
{
    // The first two bytes name PID 0x100 for the PCR, whatever typePid lists. infoLen sets how
    // many filler bytes stand in the program descriptors.
    Bytes body = {0xE1, 0x00, (uint8_t)(0xF0 | (infoLen >> 8)), (uint8_t)infoLen};
    for (int i = 0; i < infoLen; ++i)
        body.push_back(0x80);
    for (auto& [type, pid] : typePid) {
        body.push_back((uint8_t)type);
        body.push_back((uint8_t)(0xE0 | (pid >> 8)));
        body.push_back((uint8_t)pid);
        body.push_back(0xF0);
        body.push_back(0);
    }
    Section(pmtPid, PsiSection(2, program, body), pointer);
}

// Splits 33 bits into groups of 3, 15 and 15, each closed by a 1 bit. With marker 2, t = 90000
// gives 21 00 05 BF 21 in hex.
static void PutTs(Bytes& b, int marker, int64_t t)
{
    b.push_back((uint8_t)((marker << 4) | (((t >> 30) & 7) << 1) | 1));
    b.push_back((uint8_t)(t >> 22));
    b.push_back((uint8_t)(((t >> 15) & 0x7F) << 1 | 1));
    b.push_back((uint8_t)(t >> 7));
    b.push_back((uint8_t)((t & 0x7F) << 1 | 1));
}

// A negative dts means that only the pts is written.
void TsBuilder::Pes(int pid, int streamId, const Bytes& es, int64_t pts, int64_t dts)
{
    pts &= (1LL << 33) - 1;
    // The PES length of 0 leaves the end open, so the unit lasts until the next unit start on this
    // PID.
    Bytes p = {0, 0, 1, (uint8_t)streamId, 0, 0, 0x80};
    if (dts >= 0) {
        dts &= (1LL << 33) - 1;
        p.push_back(0xC0);
        p.push_back(10);
        PutTs(p, 3, pts);
        PutTs(p, 1, dts);
    } else {
        p.push_back(0x80);
        p.push_back(5);
        PutTs(p, 2, pts);
    }
    p.insert(p.end(), es.begin(), es.end());
    size_t pos = 0;
    bool first = true;
    while (pos < p.size()) {
        // The last piece keeps its true length so that Packet pads in front of it; padding behind
        // it would count as stream data.
        int n = (int)(p.size() - pos < 184 ? p.size() - pos : 184);
        Packet(pid, first, p.data() + pos, n);
        first = false;
        pos += (size_t)n;
    }
}

void TsBuilder::Null()
{
    uint8_t z[184];
    memset(z, 0xFF, sizeof(z));
    Packet(0x1FFF, false, z, 184);
}

Bytes H264Sps(int widthMbs, int heightMbs, uint32_t unitsInTick, uint32_t timeScale)
{
    Bits b;
    b.u(8, 66);  // baseline
    b.u(8, 0);
    b.u(8, 30);  // level 3.0
    b.ue(0);     // sps id
    // Zero here makes frame_num 4 bits wide, and H264Slice relies on that.
    b.ue(0);     // log2_max_frame_num_minus4
    b.ue(2);     // poc type
    b.ue(1);     // num_ref_frames
    b.u(1, 0);
    b.ue(widthMbs - 1);
    b.ue(heightMbs - 1);
    b.u(1, 1); // frame_mbs_only
    b.u(1, 1); // direct_8x8
    b.u(1, 0); // cropping
    b.u(1, 1); // vui
    b.u(1, 0); // aspect
    b.u(1, 0); // overscan
    b.u(1, 0); // video signal
    b.u(1, 0); // chroma loc
    b.u(1, 1); // timing
    // A frame lasts two ticks, so units 1 and scale 50 mean 25 frames per second.
    b.u(32, unitsInTick);
    b.u(32, timeScale);
    b.u(1, 1);
    b.u(1, 0); // nal hrd
    b.u(1, 0); // vcl hrd
    b.u(1, 0); // pic_struct
    b.u(1, 0); // bitstream restriction
    Bytes n = {0x67};
    Bytes r = b.Rbsp();
    n.insert(n.end(), r.begin(), r.end());
    return n;
}

Bytes H264Pps()
{
    Bits b;
    b.ue(0);
    b.ue(0);
    b.u(1, 0);
    b.u(1, 0);
    b.ue(0);
    Bytes n = {0x68};
    Bytes r = b.Rbsp();
    n.insert(n.end(), r.begin(), r.end());
    return n;
}

Bytes H264Slice(int sliceType, int filler)
{
    Bits b;
    b.ue(0);
    b.ue((uint32_t)sliceType);
    b.ue(0);
    b.u(4, 0); // frame_num
    Bytes n = {(uint8_t)(sliceType % 5 == 2 ? 0x65 : 0x41)};
    Bytes r = b.Rbsp();
    n.insert(n.end(), r.begin(), r.end());
    // Filler bytes run from 0xA0 to 0xBE and are never zero, so they cannot form a start code and
    // need no escaping.
    for (int i = 0; i < filler; ++i)
        n.push_back((uint8_t)(0xA0 + (i % 31)));
    return n;
}

Bytes H264Au(int sliceType, int filler, uint32_t units, uint32_t scale)
{
    Bytes au = {0, 0, 0, 1, 0x09, 0xF0};
    if (sliceType % 5 == 2) {
        // 20 by 15 macroblocks of 16 pixels make a 320x240 picture.
        Bytes sps = H264Sps(20, 15, units, scale), pps = H264Pps();
        au.insert(au.end(), {0, 0, 0, 1});
        au.insert(au.end(), sps.begin(), sps.end());
        au.insert(au.end(), {0, 0, 0, 1});
        au.insert(au.end(), pps.begin(), pps.end());
    }
    Bytes sl = H264Slice(sliceType, filler);
    au.insert(au.end(), {0, 0, 0, 1});
    au.insert(au.end(), sl.begin(), sl.end());
    return au;
}

Bytes Adts(int sfIndex, int channels, int payloadLen, bool protectionAbsent, uint8_t fill)
{
    int headerLen = protectionAbsent ? 7 : 9;
    // The frame length includes the header and is spread over three bytes. A 100-byte payload
    // without CRC gives 107, stored as 0, 13 and 3.
    int frameLen = headerLen + payloadLen;
    Bytes a(headerLen, 0);
    a[0] = 0xFF;
    a[1] = (uint8_t)(0xF0 | (protectionAbsent ? 1 : 0));
    a[2] = (uint8_t)((1 << 6) | (sfIndex << 2) | ((channels >> 2) & 1));
    a[3] = (uint8_t)(((channels & 3) << 6) | ((frameLen >> 11) & 3));
    a[4] = (uint8_t)(frameLen >> 3);
    a[5] = (uint8_t)(((frameLen & 7) << 5) | 0x1F);
    a[6] = 0xFC;
    for (int i = 0; i < payloadLen; ++i)
        a.push_back(fill);
    return a;
}

bool ParseFlv(const Bytes& flv, std::vector<FlvTag>* tags, std::string* err)
{
    if (flv.size() < 13 || memcmp(flv.data(), "FLV", 3) != 0) {
        *err = "no FLV file header";
        return false;
    }
    // Skips the 9-byte file header and the 4-byte size field before the first tag.
    size_t pos = 13;
    while (pos < flv.size()) {
        // An empty tag still takes 15 bytes: 11 of header and 4 for the size that follows it.
        if (flv.size() - pos < 15) {
            *err = "cut tag at " + std::to_string(pos);
            return false;
        }
        const uint8_t* t = flv.data() + pos;
        uint32_t size = (uint32_t)t[1] << 16 | t[2] << 8 | t[3];
        if (flv.size() - pos < 15 + size) {
            *err = "tag overruns the file at " + std::to_string(pos);
            return false;
        }
        FlvTag tag;
        tag.type = t[0];
        // The top 8 bits of the timestamp are stored after the lower 24.
        tag.ts = (uint32_t)t[4] << 16 | t[5] << 8 | t[6] | (uint32_t)t[7] << 24;
        tag.data.assign(t + 11, t + 11 + size);
        const uint8_t* prev = t + 11 + size;
        uint32_t prevSize = (uint32_t)prev[0] << 24 | prev[1] << 16 | prev[2] << 8 | prev[3];
        if (prevSize != 11 + size) {
            *err = "previous tag size wrong at " + std::to_string(pos);
            return false;
        }
        tags->push_back(std::move(tag));
        pos += 15 + size;
    }
    return true;
}

Bytes Convert(const Bytes& ts, size_t chunk, bool* headOk, bool flush)
{
    return ConvertInPieces(ts, {chunk}, flush, false, headOk);
}

// The piece sizes are used in rotation: {10, 20} feeds 10, 20, 10 and so on. The list must not be
// empty, and it needs a size above zero or the loop would not advance.
Bytes ConvertInPieces(const Bytes& ts, const std::vector<size_t>& pieces, bool flush, bool inPlace, bool* headOk)
{
    CQaxTStoFLV conv;
    conv.Create(nullptr);
    Bytes out, seen;
    uint8_t buf[4096];
    auto drain = [&] {
        if (inPlace) {
            // Half of what is ready at a time, straight from the converter.
            const unsigned char* p = nullptr;
            int n;
            while ((n = conv.PeekOutput(&p)) > 0) {
                int take = n > 1 ? n / 2 : 1;
                out.insert(out.end(), p, p + take);
                conv.SkipOutput(take);
            }
            return;
        }
        int n;
        while ((n = conv.Read(buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
    };
    size_t k = 0;
    for (size_t pos = 0; pos < ts.size(); ++k) {
        size_t n = std::min(pieces[k % pieces.size()], ts.size() - pos);
        if (!conv.IsHeadOK()) {
            // Input is kept until the head is known and then fed again from the first byte, the
            // current piece included. Later pieces go in once, with 0 as the last argument.
            seen.insert(seen.end(), ts.begin() + (long)pos, ts.begin() + (long)(pos + n));
            conv.AddTSData(ts.data() + pos, (int)n, 1);
            if (conv.IsHeadOK())
                conv.AddTSData(seen.data(), (int)seen.size(), 1);
        } else {
            conv.AddTSData(ts.data() + pos, (int)n, 0);
        }
        drain();
        pos += n;
    }
    if (flush) {
        conv.Flush();
        drain();
    }
    if (headOk)
        *headOk = conv.IsHeadOK();
    return out;
}
