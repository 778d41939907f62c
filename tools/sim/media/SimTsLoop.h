#pragma once
// An endless live channel made of a short loop of transport-stream
// segments. Segment n of the channel is loop segment n % K with every
// timestamp (PTS, DTS, PCR) moved on by the loops before it and every
// continuity counter carried on, so that the channel reads as one encoder's
// stream that never jumps back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simmedia {

class CTsLoop {
public:
    // segs: the loop's segments in order, each segSeconds long, made by one
    // muxer (continuity counters run on from one segment to the next).
    // False (why says) when a segment is not a transport stream.
    bool Load(std::vector<std::string> segs, double segSeconds, std::string* why);

    size_t Size() const { return m_segs.size(); }
    double SegSeconds() const { return m_segSeconds; }
    // Segment n of the channel.
    std::string Segment(uint64_t n) const;

private:
    std::vector<std::string> m_segs;
    double m_segSeconds = 0;
    // Payload-carrying packets per PID in one whole loop.
    std::map<int, uint64_t> m_loopPackets;
};

// Scrambles a reply body so that it cannot be decoded: a transport stream
// keeps its packet framing (every 188th byte is still the sync byte) and
// its packet headers, while the payloads, tables included, become noise.
void GarbleBody(std::string* body);

} // namespace simmedia
