/*
 * Packs segments into one block in two passes: the first checks the input and adds up the length,
 * the second fills a zeroed buffer of that length. A running position ties each table entry to the
 * bytes copied for it. The hashing of segments and the hex digest of a whole block share one MD5
 * helper.
 */
#include "LiveBlockWriter.h"

#include <cstdio>
#include <cstring>

#include "CQaxMd5.h"
#include "LiveBlockFormat.h"
#include "QaxHeader.h"

namespace {

const int kDefaultDuration = 6;

void Md5(const std::string& b, unsigned char out[16])
{
    CQaxMd5 m;
    m.Init();
    m.Append(reinterpret_cast<const unsigned char*>(b.data()), (int)b.size());
    m.Finish(out);
}

} // namespace

std::string LiveHex(const unsigned char* p, int n)
{
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string LiveMd5Hex(const std::string& bytes)
{
    unsigned char d[16];
    Md5(bytes, d);
    return LiveHex(d, 16);
}

int MakeLiveBlock(const std::vector<std::string>& segments, const std::vector<int>& durations, std::string& out,
                  std::string* pError)
{
    auto fail = [&](const std::string& why) {
        if (pError)
            *pError = why;
        return -1;
    };
    size_t n = segments.size();
    if (n > LIVE_BLK_MAX_SEGS)
        return fail("a block holds at most 5 segments");
    if (!durations.empty() && durations.size() != n)
        return fail("one duration per segment is needed");
    // Summed in 64 bits, so that large segments can't wrap round below the length limit.
    uint64_t table = LIVE_BLK_HDR_LEN + (uint64_t)n * LIVE_BLK_ENTRY_LEN;
    uint64_t total = table;
    for (const std::string& s : segments) {
        if (s.empty())
            return fail("a segment is empty");
        total += s.size();
    }
    if (total > LIVE_BLK_MAX_LEN)
        return fail("the segments are too big for one block (at most 5242640 bytes)");
    // Raises total but not table, so the padding counts in the second part's length.
    if (total < LIVE_BLK_MIN_LEN)
        total = LIVE_BLK_MIN_LEN;

    // Every check is behind us: a failed call leaves out as it was. The zero fill also serves as
    // the padding.
    out.assign((size_t)total, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(&out[0]);
    QaxPutU16(p, LIVE_BLK_MAGIC1);
    QaxPutU16(p + 2, LIVE_BLK_MAGIC2);
    QaxPutU16(p + LIVE_BLK_COUNT_AT, (uint16_t)n);
    QaxPutU32(p + LIVE_BLK_PART1_AT, (uint32_t)table);
    QaxPutU32(p + LIVE_BLK_PART2_AT, (uint32_t)(total - table));
    QaxPutU32(p + LIVE_BLK_LEN_AT, (uint32_t)total);
    uint64_t at = table; // where the next segment's bytes go
    for (size_t i = 0; i < n; i++) {
        unsigned char* e = p + LIVE_BLK_HDR_LEN + i * LIVE_BLK_ENTRY_LEN;
        QaxPutU16(e, LIVE_BLK_ENTRY_TAG);
        Md5(segments[i], e + LIVE_ENT_MD5_AT);
        // Counted from the end of the header: with two segments the table ends at 48 + 2 * 108 =
        // 264, so the first offset is 216.
        QaxPutU32(e + LIVE_ENT_OFFSET_AT, (uint32_t)(at - LIVE_BLK_HDR_LEN));
        QaxPutU32(e + LIVE_ENT_LENGTH_AT, (uint32_t)segments[i].size());
        QaxPutU32(e + LIVE_ENT_DURATION_AT, (uint32_t)(durations.empty() ? kDefaultDuration : durations[i]));
        memcpy(p + at, segments[i].data(), segments[i].size());
        at += segments[i].size();
    }
    return 0;
}
