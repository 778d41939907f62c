// qiro-mkblock: makes and checks data blocks of live channels.
//
//   qiro-mkblock [--durations D1,D2,...] OUT.blk [SEG1.ts ... SEG5.ts]
//       packs up to five transport-stream segments into a new-layout block
//       (padded to the smallest valid length) and prints the block's MD5,
//       which names it on the network. Durations default to 6 s each.
//   qiro-mkblock --check BLOCK
//       reads a block as a data connection would (header, then each
//       segment's MD5) and lists it; exit 0 when it is valid.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CQaxLiveBlockRecv.h"
#include "LiveBlockWriter.h"

namespace {

const size_t kMaxFile = 8u << 20;

int Usage()
{
    fprintf(stderr,
            "usage: qiro-mkblock [--durations D1,D2,...] OUT.blk [SEG1.ts ... SEG5.ts]\n"
            "       qiro-mkblock --check BLOCK\n");
    return 2;
}

bool ReadFile(const char* path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad() && out.size() <= kMaxFile;
}

bool ParseDurations(const char* text, std::vector<int>& out)
{
    std::string s = text;
    size_t p = 0;
    while (p <= s.size()) {
        size_t q = s.find(',', p);
        std::string one = s.substr(p, q == std::string::npos ? std::string::npos : q - p);
        char* end = nullptr;
        long v = strtol(one.c_str(), &end, 10);
        if (one.empty() || *end || v < 0 || v > 65535)
            return false;
        out.push_back((int)v);
        if (q == std::string::npos)
            break;
        p = q + 1;
    }
    return true;
}

// The whole file as the complete contents of a piece-exchange buffer.
class CFileSrc : public CQaxBlockSrc {
public:
    explicit CFileSrc(const std::string& b) : m_b(b) {}
    bool View(const ViewFn& fn) override
    {
        fn(reinterpret_cast<const unsigned char*>(m_b.data()), (int64_t)m_b.size(), (int64_t)m_b.size());
        return true;
    }

private:
    const std::string& m_b;
};

int Check(const char* path)
{
    std::string block;
    if (!ReadFile(path, block)) {
        fprintf(stderr, "qiro-mkblock: cannot read %s\n", path);
        return 1;
    }
    CQaxLiveBlockRecv r;
    CFileSrc src(block);
    stLiveRecvOut out;
    r.Receive(src, 0, out);
    if (r.GetBlockLen() == 0) {
        printf("INVALID header\n");
        return 1;
    }
    if ((size_t)r.GetBlockLen() != block.size()) {
        printf("INVALID length %d in the header, %zu in the file\n", r.GetBlockLen(), block.size());
        return 1;
    }
    printf("%s layout=%s segments=%d length=%d md5=%s\n", out.bFailed ? "INVALID" : "VALID",
           r.GetLayout() == 1 ? "old" : "new", r.GetSegCount(), r.GetBlockLen(), LiveMd5Hex(block).c_str());
    for (int i = 0; i < r.GetSegCount(); i++) {
        const stLiveSegEntry& s = r.GetSeg(i);
        printf("segment %d offset=%u length=%u duration=%d md5=%s%s\n", i + 1, s.dwOffset, s.dwLength, s.iDuration,
               LiveHex(s.szMD5, 16).c_str(), i == r.GetNextSeg() && out.bFailed ? " MISMATCH" : "");
    }
    return out.bFailed || !out.bComplete ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && strcmp(argv[1], "--check") == 0)
        return Check(argv[2]);
    std::vector<int> durations;
    int i = 1;
    if (i < argc && strcmp(argv[i], "--durations") == 0) {
        if (i + 1 >= argc || !ParseDurations(argv[i + 1], durations))
            return Usage();
        i += 2;
    }
    if (i >= argc || argv[i][0] == '-')
        return Usage();
    const char* outPath = argv[i++];
    std::vector<std::string> segments;
    for (; i < argc; i++) {
        std::string s;
        if (!ReadFile(argv[i], s)) {
            fprintf(stderr, "qiro-mkblock: cannot read %s\n", argv[i]);
            return 1;
        }
        segments.push_back(s);
    }
    std::string block, err;
    if (MakeLiveBlock(segments, durations, block, &err) != 0) {
        fprintf(stderr, "qiro-mkblock: %s\n", err.c_str());
        return 1;
    }
    FILE* f = fopen(outPath, "wb");
    bool written = f && fwrite(block.data(), 1, block.size(), f) == block.size();
    if (f && fclose(f) != 0)
        written = false;
    if (!written) {
        fprintf(stderr, "qiro-mkblock: cannot write %s: %s\n", outPath, strerror(errno));
        return 1;
    }
    printf("%s\n", LiveMd5Hex(block).c_str());
    return 0;
}
