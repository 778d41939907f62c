// qiro-ts2flv IN.ts OUT.flv: converts a transport stream file to FLV the way
// the live server does, feeding it in transport-sized and odd-sized chunks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CQaxTStoFLV.h"

namespace {

// Chunk sizes cycled through: seven TS packets as carried over UDP, and odd
// sizes that cut packets anywhere.
const int kChunks[] = {1316, 1, 187, 4093, 1316, 13, 65536, 999};
// Input kept until the header is found, to be converted again from its start.
const size_t kMaxReplay = 64u << 20;

int Drain(CQaxTStoFLV& conv, FILE* out, const char* outName)
{
    static unsigned char buf[1 << 16];
    for (;;) {
        int n = conv.Read(buf, (int)sizeof(buf));
        if (n <= 0)
            return 0;
        if (fwrite(buf, 1, (size_t)n, out) != (size_t)n) {
            fprintf(stderr, "qiro-ts2flv: cannot write %s: %s\n", outName, strerror(errno));
            return -1;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qiro-ts2flv IN.ts OUT.flv\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "qiro-ts2flv: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        fprintf(stderr, "qiro-ts2flv: cannot create %s: %s\n", argv[2], strerror(errno));
        fclose(in);
        return 1;
    }

    CQaxTStoFLV conv;
    conv.Create(nullptr);
    std::vector<unsigned char> chunk(65536);
    std::vector<unsigned char> replay;
    bool replaying = true;
    int rc = 0;
    size_t total = 0;
    for (unsigned i = 0;; ++i) {
        size_t want = (size_t)kChunks[i % (sizeof(kChunks) / sizeof(kChunks[0]))];
        size_t n = fread(chunk.data(), 1, want, in);
        if (n == 0)
            break;
        total += n;
        if (!conv.IsHeadOK()) {
            conv.AddTSData(chunk.data(), (int)n, 1);
            if (replaying) {
                if (replay.size() + n <= kMaxReplay)
                    replay.insert(replay.end(), chunk.begin(), chunk.begin() + (long)n);
                else
                    replaying = false;
            }
            if (conv.IsHeadOK()) {
                // Convert again from the start, now in the body pass.
                if (replaying)
                    conv.AddTSData(replay.data(), (int)replay.size(), 1);
                else
                    conv.AddTSData(chunk.data(), (int)n, 1);
                replay.clear();
                replay.shrink_to_fit();
            }
        } else {
            conv.AddTSData(chunk.data(), (int)n, 0);
        }
        if (conv.IsHeadOK() && Drain(conv, out, argv[2]) != 0) {
            rc = 1;
            break;
        }
    }
    // End of input: the last frame of each stream is written too.
    if (rc == 0 && conv.IsHeadOK()) {
        conv.Flush();
        if (Drain(conv, out, argv[2]) != 0)
            rc = 1;
    }
    if (ferror(in)) {
        fprintf(stderr, "qiro-ts2flv: cannot read %s: %s\n", argv[1], strerror(errno));
        rc = 1;
    }
    if (rc == 0 && !conv.IsHeadOK()) {
        fprintf(stderr, "qiro-ts2flv: %s: no H.264 video with AAC audio found in %zu bytes\n",
                argv[1], total);
        rc = 1;
    }
    fclose(in);
    if (fclose(out) != 0 && rc == 0) {
        fprintf(stderr, "qiro-ts2flv: cannot write %s: %s\n", argv[2], strerror(errno));
        rc = 1;
    }
    if (rc != 0)
        remove(argv[2]);
    conv.Close();
    return rc;
}
