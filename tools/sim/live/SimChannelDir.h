#pragma once
// The directory one simulated live channel runs through. The live source
// writes segments and blocks there; the data servers load the blocks they
// are told of, serve them, and say which they hold; the tracker reads which
// blocks to announce (a directory of block files). Every list is a text
// file that only grows, one whole line per entry, so each reader follows it
// from where it stopped and never sees half a line.
//
//   segs/segN.ts        the cut segments (N from 1)
//   blocks/NNNNNNNN.blk block N (eight digits): segments 3N-2, 3N-1, 3N
//   blocks.txt          "N MD5HEX PATH"   a block is made (data servers load it)
//   servers.txt         "IP PORT"         a data server is up (engine address)
//   held/IP.txt         "N"               that data server serves block N
//   track/NNNNNNNN.blk  the block once a data server holds it: the tracker's
//                       block directory (cmdserver --channel ID=DIR/track),
//                       which numbers its files in name order
#include <cstdint>
#include <string>
#include <vector>

namespace simlive {

struct stSimBlockLine {
    uint32_t nBlock;
    std::string md5Hex; // 32 lower-case hex digits
    std::string path;   // blocks.txt only
};

class CSimChannelDir {
public:
    explicit CSimChannelDir(const std::string& dir) : m_Dir(dir) {}

    const std::string& Dir() const { return m_Dir; }
    std::string SegPath(uint32_t n) const;
    std::string BlockPath(uint32_t n) const;
    std::string File(const std::string& name) const { return m_Dir + "/" + name; }
    std::string HeldFile(const std::string& ip) const { return m_Dir + "/held/" + ip + ".txt"; }
    std::string TrackPath(uint32_t n) const;

    // Makes the directory and its sub-directories; false when it cannot.
    bool Make() const;

    // Appends one line (a newline is added) with a single write; false on
    // failure.
    static bool AppendLine(const std::string& file, const std::string& line);
    // The whole lines of file from byte *pOffset on; *pOffset moves past
    // them. A missing file has none.
    static std::vector<std::string> ReadNewLines(const std::string& file, uint64_t* pOffset);

    static bool ParseBlockLine(const std::string& line, stSimBlockLine* pOut);

private:
    std::string m_Dir;
};

// Blocks a follower has not seen yet, read from blocks.txt.
class CSimBlockFollower {
public:
    explicit CSimBlockFollower(const std::string& file) : m_File(file) {}
    std::vector<stSimBlockLine> Next();

private:
    std::string m_File;
    uint64_t m_nOffset = 0;
};

} // namespace simlive
