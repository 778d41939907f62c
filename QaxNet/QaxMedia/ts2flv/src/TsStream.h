#pragma once
// What the demuxer keeps per PID.
#include <cstdint>

class CBuffer;

enum { kFrameNone = 0, kFrameI = 1, kFrameP = 2, kFrameB = 3 };

// Sample rate by ADTS sampling_frequency_index; 0 for the indexes no stream uses.
inline constexpr int kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};

enum { kKindData = 0, kKindAudio = 1, kKindVideo = 2 };

struct stSpsInfo {
    int m_valid;
    int m_width;
    int m_height;
    int m_frameNumBits;
    int m_frameMbsOnly;
    int m_maxBitRate; // bytes per second
};

struct stream {
    stream();
    ~stream();
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;

    int m_seqHeaderPending;
    int m_frameType;
    int m_prevFrameType;
    unsigned short m_programNumber; // 0xFFFF: in no program table
    unsigned char m_version;
    unsigned char m_streamType; // 255: the PID carries a PMT
    int m_kind;

    // 90 kHz times, carried past the 33-bit wrap so that they only grow.
    int64_t m_lastDts;
    int64_t m_refTs;
    int64_t m_highestPts;
    int64_t m_lastPts;
    int m_hasDts;
    int m_hasRef;
    int m_hasPts;
    int m_pesCount;
    int m_streamId;

    int m_fixedFrameRate;
    uint32_t m_numUnitsInTick;
    uint32_t m_timeScale;

    uint64_t m_frameTs;  // ms, decode time of the frame being collected
    uint32_t m_frameCts; // ms, its presentation time less its decode time
    CBuffer* m_frame;   // made on first use
    int m_framePending;
    int m_frameDropped; // frame outgrew its limit; skip to the next PES

    short m_ppsToSps[256]; // -1: unknown
    unsigned char* m_sps;
    int m_spsLen;
    unsigned char* m_pps;
    int m_ppsLen;
    stSpsInfo* m_spsInfo; // 256 entries, made with the first SPS

    int m_objectType;
    int m_sfIndex;
    int m_channelConfig;
    int m_sampleRate;
    int m_adtsHeaderLen;
    int m_frameLength;
    uint64_t m_lastAudioTs;
    uint64_t m_lastAudioDur;
    int m_audioTsSet;

    uint32_t m_shift;
    int m_seekSlice;                // looking for the first slice of this PES
    unsigned char m_sliceHdr[64];   // first bytes of that slice after its NAL header
    int m_sliceHdrLen;
    int m_sliceHdrWait;             // slice header continues in the next packet
};
