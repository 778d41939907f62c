/*
 * Builds the paths of a channel directory and handles its growing text lists. Writers add entries
 * with AppendLine; readers keep a byte offset and pass it to ReadNewLines, which moves it past the
 * lines returned. CSimBlockFollower joins that to ParseBlockLine, so each Next() gives the
 * well-formed block entries added since the last call.
 */
#include "SimChannelDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace simlive {

std::string CSimChannelDir::SegPath(uint32_t n) const
{
    return m_Dir + "/segs/seg" + std::to_string(n) + ".ts";
}

namespace {

// Eight digits, so that name order is block order.
std::string BlockName(uint32_t n)
{
    char name[32];
    snprintf(name, sizeof(name), "%08u.blk", n);
    return name;
}

} // namespace

std::string CSimChannelDir::BlockPath(uint32_t n) const
{
    return m_Dir + "/blocks/" + BlockName(n);
}

std::string CSimChannelDir::TrackPath(uint32_t n) const
{
    return m_Dir + "/track/" + BlockName(n);
}

bool CSimChannelDir::Make() const
{
    // The parent comes first because mkdir makes one level only; a directory that already exists
    // is no failure.
    for (const std::string& d : {m_Dir, m_Dir + "/segs", m_Dir + "/blocks", m_Dir + "/held", m_Dir + "/track"}) {
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool CSimChannelDir::AppendLine(const std::string& file, const std::string& line)
{
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string l = line + "\n";
    // O_APPEND with one write keeps lines from several writers from mixing; a short write counts
    // as failure.
    bool ok = write(fd, l.data(), l.size()) == (ssize_t)l.size();
    close(fd);
    return ok;
}

std::vector<std::string> CSimChannelDir::ReadNewLines(const std::string& file, uint64_t* pOffset)
{
    std::vector<std::string> lines;
    FILE* f = fopen(file.c_str(), "rb");
    if (!f)
        return lines;
    if (fseeko(f, (off_t)*pOffset, SEEK_SET) != 0) {
        fclose(f);
        return lines;
    }
    std::string buf;
    char tmp[4096];
    size_t n;
    while ((n = fread(tmp, 1, sizeof(tmp), f)) > 0)
        buf.append(tmp, n);
    fclose(f);
    size_t start = 0, nl;
    // Only text up to a newline is taken: for "12\n13" read from offset 0, the result is "12" and
    // the offset becomes 3, so "13" waits for its newline.
    while ((nl = buf.find('\n', start)) != std::string::npos) {
        lines.push_back(buf.substr(start, nl - start));
        start = nl + 1;
    }
    *pOffset += start; // a line still being written is read next time
    return lines;
}

bool CSimChannelDir::ParseBlockLine(const std::string& line, stSimBlockLine* pOut)
{
    std::istringstream in(line);
    long long n = 0;
    stSimBlockLine b;
    // Read as a wide signed number so that zero, negative and over-32-bit values are refused
    // instead of wrapping. The digest is checked for length only, and the path may be absent.
    if (!(in >> n >> b.md5Hex) || n < 1 || n > 0xFFFFFFFFLL || b.md5Hex.size() != 32)
        return false;
    in >> b.path;
    b.nBlock = (uint32_t)n;
    *pOut = b;
    return true;
}

std::vector<stSimBlockLine> CSimBlockFollower::Next()
{
    std::vector<stSimBlockLine> out;
    for (const std::string& l : CSimChannelDir::ReadNewLines(m_File, &m_nOffset)) {
        stSimBlockLine b;
        // The offset is already past a malformed line, so it is dropped for good.
        if (CSimChannelDir::ParseBlockLine(l, &b))
            out.push_back(b);
    }
    return out;
}

} // namespace simlive
