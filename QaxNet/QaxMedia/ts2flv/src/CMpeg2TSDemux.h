#pragma once
// MPEG-2 transport stream to H.264 / AAC frames, handed to the FLV writer.
// Input is untrusted: malformed packets and tables are skipped.
#include <cstdint>

#include "CBuffer.h"
#include "QaxMap.h"
#include "TsStream.h"

class CQaxFLVWriter;

class CMpeg2TSDemux {
public:
    CMpeg2TSDemux();
    virtual ~CMpeg2TSDemux();
    CMpeg2TSDemux(const CMpeg2TSDemux&) = delete;
    CMpeg2TSDemux& operator=(const CMpeg2TSDemux&) = delete;

    int AddTsData(const unsigned char* data, int length, unsigned headerPass);
    int Process(unsigned headerPass);
    int IsHeadOK() const { return m_headerReady; }
    int Read(unsigned char* dst, int length);
    // The FLV bytes ready to be read, in place: header bytes first, then body
    // bytes. Returns their count (0 when none) and points data at them; they
    // stay valid until the next call that adds input. SkipOutput drops n of
    // them once used. Read is PeekOutput, a copy and SkipOutput.
    int PeekOutput(const unsigned char** data);
    int SkipOutput(int n);
    void ResetBuf();
    // End of input: writes each stream's last frame, which otherwise waits
    // for a next PES that never comes. Returns the frames handed on.
    int Flush();
    void SetOutputFLVName(const char* name);

    static const char* GetStreamTypeName(int streamType, int* kind);

    // Exposed for tests of the per-packet and per-table handling.
    int DemuxPack(const unsigned char* pkt, int size, unsigned headerPass);
    int DemuxPAT(const unsigned char* sec, int len);
    int DemuxPMT(const unsigned char* payload, int len, int unitStart, stream* pmt);
    int DemuxPES(const unsigned char* hdr, int len, stream* s);
    int DecodeSPS(stream* s, const unsigned char* d, int len);
    int DecodePPS(stream* s, const unsigned char* d, int len);
    // Returns the frame duration in 90 kHz units (0: not derived) or < 0.
    int64_t DecodeSlice(stream* s, const unsigned char* d, int len, int* frameType);
    int ParseMP4a(stream* s, const unsigned char* d, int len);
    // Copies the NAL unit after its header, undoing emulation prevention.
    static int H264NalDeEscape(const unsigned char* nal, int len, unsigned char* out, int outCap,
                               int* rawLen);
    static uint64_t DecodePts(const unsigned char* p);

    stream* FindStream(unsigned short pid) const;
    int GetPacketSize() const { return m_packetSize; }

    double m_width;
    double m_height;
    int m_sampleRate;
    int m_channelConfig;
    int m_frameRate;
    int m_audioBitRate;

private:
    stream* GetStream(unsigned short pid);
    // Bytes before the first plausible packet start.
    static int RemoveJunk(const unsigned char* d, int n);
    void GetStreamType(const unsigned char* d, int n);
    // Skips junk and detects the packet size; returns the bytes skipped.
    int Sync(const unsigned char* d, int n);
    // Walks whole packets of d (synchronising first when needed) and returns
    // how many bytes were taken; the rest must wait for more input.
    int Walk(const unsigned char* d, int n, unsigned headerPass);
    int ParseH264(stream* s, const unsigned char* d, int len, int pesStart, int bodyMode,
                  int* offset);
    int DecodeVUI(stream* s, struct stBitReader* r);
    int DecodeHdr(struct stBitReader* r);
    void FinishSlice(stream* s, int bodyMode);
    void FlushFrame(stream* s);
    void AppendFrame(stream* s, const unsigned char* d, int len);

    char* m_outName;
    CQaxFLVWriter* m_writer;
    CBuffer* m_flvHeader;
    CBuffer* m_flvBody;
    CBuffer* m_input;
    int m_packetSize;
    int m_detectPending;
    int m_videoReady;
    int m_audioReady;
    int m_headerReady;
    uint64_t m_curTs;

    // Owns the records, in PID order; m_byPid finds one per packet at once.
    QaxDS::Map<unsigned short, stream*> m_streams;
    static const int kPidCount = 8192;
    stream* m_byPid[kPidCount];

    unsigned char m_pmtSection[512];
    int m_pmtSize;
    int m_pmtHave;
};
