#pragma once
// Builds small transport streams by hand, and reads FLV tags back, for tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class TsBuilder {
public:
    Bytes out;
    // One 188-byte packet; a short payload is padded with an adaptation field.
    void Packet(int pid, bool unitStart, const uint8_t* data, int len);
    // A PSI section over as many packets as needed, behind a pointer field
    // of `pointer` (that many filler bytes come first, as when an encoder
    // packs the end of an earlier section in front).
    void Section(int pid, const Bytes& section, int pointer = 0);
    void Pat(int pmtPid, int program = 1, int pointer = 0);
    void Pmt(int pmtPid, const std::vector<std::pair<int, int>>& typePid, int program = 1,
             int infoLen = 0, int pointer = 0);
    // PES with PTS (and DTS when dts >= 0), times in 90 kHz units.
    void Pes(int pid, int streamId, const Bytes& es, int64_t pts, int64_t dts = -1);
    void Null();

private:
    std::map<int, int> m_cc;
};

Bytes PsiSection(int tableId, int idExt, const Bytes& body); // adds header and CRC
Bytes H264Sps(int widthMbs, int heightMbs, uint32_t unitsInTick, uint32_t timeScale);
Bytes H264Pps();
// Slice NAL (header 0x65 for I, 0x41 otherwise) with filler after its header.
Bytes H264Slice(int sliceType, int filler);
// Access unit: delimiter, with SPS and PPS for I frames, then the slice.
Bytes H264Au(int sliceType, int filler, uint32_t units = 1, uint32_t scale = 50);
Bytes Adts(int sfIndex, int channels, int payloadLen, bool protectionAbsent = true,
           uint8_t fill = 0x11);

struct FlvTag {
    int type;
    uint32_t ts;
    Bytes data;
};
// Parses tags after the 13-byte file header; false when the layout is broken.
bool ParseFlv(const Bytes& flv, std::vector<FlvTag>* tags, std::string* err);

// Feeds a converter like the live server: chunks with the flag set until the
// header is ready, then everything so far once more, then the rest with the
// flag clear. Returns all FLV bytes read.
// With flush set, the converter is flushed at the end of the input as the
// file tool does.
Bytes Convert(const Bytes& ts, size_t chunk = 1316, bool* headOk = nullptr, bool flush = false);
// The same with the chunk sizes taken in turn from pieces; with inPlace the
// output is taken with PeekOutput/SkipOutput, a part at a time, not Read.
Bytes ConvertInPieces(const Bytes& ts, const std::vector<size_t>& pieces, bool flush = false, bool inPlace = false,
                      bool* headOk = nullptr);
