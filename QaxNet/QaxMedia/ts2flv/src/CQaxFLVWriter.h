#pragma once
// Writes the FLV header (with onMetaData), AVC video tags and AAC audio tags
// into the demuxer's header and body buffers, and into a file when named.
#include <cstdint>
#include <cstdio>
#include <vector>

class CBuffer;
struct stream;

class CQaxFLVWriter {
public:
    CQaxFLVWriter();
    virtual ~CQaxFLVWriter();
    CQaxFLVWriter(const CQaxFLVWriter&) = delete;
    CQaxFLVWriter& operator=(const CQaxFLVWriter&) = delete;

    int CreateFLV(const char* name, CBuffer* header, CBuffer* body, int width, int height,
                  int sampleRate, int sampleSize, int channelConfig, int frameRate,
                  int audioBitRate);
    int WriteHead();
    // Writes the stream's buffered frame. Until the stream's first keyframe
    // frames are dropped; the keyframe is preceded by the sequence header.
    int WriteVideo(stream* s, uint64_t timestampMs, int keyframe);
    // Writes each AAC frame of the stream's buffered ADTS data as one tag,
    // without its ADTS header; the first tag also carries the config.
    int WriteAudio(stream* s, uint64_t timestampMs);
    void ResetDstBuf();
    void Close();
    void Reset();

    int GetLastTagSize() const { return m_lastTagSize; }

    // Largest frame a tag can carry (24-bit data size less the tag's own fields).
    static const int kMaxTagData = 0xFFFFFF;

private:
    // The tag's first byte, its 11-byte header written, with room for
    // dataSize bytes and the trailing size: at the end of the body buffer, so
    // the frame is copied once, straight into the output. Null when it cannot
    // be had or would be too large for a tag.
    unsigned char* BeginTag(int type, uint64_t timestampMs, int dataSize);
    // Writes the trailing size, keeps the tag in the body, copies it to the
    // file when one is open.
    int EndTag(unsigned char* tag, int dataSize);

    FILE* m_file;
    CBuffer* m_header;
    CBuffer* m_body;
    double m_width;
    double m_height;
    int m_sampleRate;
    int m_channelConfig;
    int m_audioBitRate;
    int m_frameRate;
    int m_lastTagSize;
    std::vector<unsigned char> m_tag; // a tag's place when there is no body buffer
};
