#pragma once
// Live MPEG-2 transport stream to FLV bytes.
#include "CMpeg2TSDemux.h"

class CQaxTStoFLV {
public:
    CQaxTStoFLV();
    virtual ~CQaxTStoFLV();
    CQaxTStoFLV(const CQaxTStoFLV&) = delete;
    CQaxTStoFLV& operator=(const CQaxTStoFLV&) = delete;

    // name: also write the FLV to this file; null keeps it in memory only.
    int Create(const char* name);
    // flag set once the header is ready: drop unprocessed input and unread
    // FLV body first (the caller re-sends the data from its start).
    int AddTSData(const unsigned char* data, int length, unsigned flag);
    int Read(unsigned char* dst, int length);
    // Read without the copy: the FLV bytes ready, in place (see
    // CMpeg2TSDemux::PeekOutput), then SkipOutput with how many were used.
    int PeekOutput(const unsigned char** data);
    int SkipOutput(int n);
    // End of input (a file, not the live stream): writes the last frame of
    // each stream so that Read returns every frame. 0 without a demuxer.
    int Flush();
    bool IsHeadOK() const;
    int Close();

    CMpeg2TSDemux* GetDemux() { return m_demux; }

private:
    CMpeg2TSDemux* m_demux;
};
