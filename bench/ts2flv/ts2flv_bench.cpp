// TS-to-FLV speed against ffmpeg's own remux of the same file.
//   ts2flv_bench [IN.ts]   (default: a 60-second 2 Mbit/s stream made with ffmpeg)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CQaxTStoFLV.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One conversion the way the live server feeds it: 1316-byte chunks, the
// first ones again once the header is known, output read as it comes.
size_t Convert(const std::vector<unsigned char>& ts)
{
    CQaxTStoFLV conv;
    conv.Create(nullptr);
    static unsigned char buf[1 << 16];
    size_t out = 0;
    size_t headerAt = 0;
    for (size_t pos = 0; pos < ts.size(); pos += 1316) {
        int n = (int)std::min<size_t>(1316, ts.size() - pos);
        if (!conv.IsHeadOK()) {
            conv.AddTSData(ts.data() + pos, n, 1);
            if (conv.IsHeadOK()) {
                headerAt = pos + (size_t)n;
                conv.AddTSData(ts.data(), (int)headerAt, 1);
            }
        } else {
            conv.AddTSData(ts.data() + pos, n, 0);
        }
        int r;
        while ((r = conv.Read(buf, sizeof buf)) > 0)
            out += (size_t)r;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string in;
    if (argc > 1) {
        in = argv[1];
    } else {
        in = std::string(QIRO_BINARY_DIR) + "/bench_60s_2mbit.ts";
        struct stat st;
        if (stat(in.c_str(), &st) != 0 || st.st_size == 0) {
            printf("making %s (60 s, 2 Mbit/s) ...\n", in.c_str());
            fflush(stdout);
            std::string cmd =
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -ac 2 "
                "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 1850k -minrate 1850k "
                "-maxrate 1850k -bufsize 1850k -x264-params nal-hrd=cbr -g 50 "
                "-c:a aac -b:a 128k -f mpegts " + in + ".tmp && mv " + in + ".tmp " + in;
            if (system(cmd.c_str()) != 0) {
                fprintf(stderr, "ffmpeg failed\n");
                return 1;
            }
        }
    }
    std::ifstream f(in, std::ios::binary);
    std::vector<unsigned char> ts((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
    if (ts.empty()) {
        fprintf(stderr, "cannot read %s\n", in.c_str());
        return 1;
    }
    double mb = ts.size() / 1e6;

    // Our converter prints a line per skipped null packet; keep that out of the timing.
    fflush(stdout);
    int saved = dup(1);
    freopen("/dev/null", "w", stdout);
    const int rounds = 5;
    size_t flvBytes = 0;
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        double t0 = Now();
        flvBytes = Convert(ts);
        best = std::min(best, Now() - t0);
    }
    fflush(stdout);
    dup2(saved, 1);
    close(saved);

    std::string out = in + ".ffmpeg.flv";
    std::string cmd = "ffmpeg -nostdin -v error -y -i " + in + " -c copy -f flv " + out;
    double ffBest = 1e9;
    for (int i = 0; i < rounds; ++i) {
        double t0 = Now();
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "ffmpeg remux failed\n");
            return 1;
        }
        ffBest = std::min(ffBest, Now() - t0);
    }
    remove(out.c_str());

    printf("input          %.1f MB (%s)\n", mb, in.c_str());
    printf("qiro ts2flv    %8.1f MB/s  (%.3f s, %zu FLV bytes)\n", mb / best, best, flvBytes);
    printf("ffmpeg -c copy %8.1f MB/s  (%.3f s, process included)\n", mb / ffBest, ffBest);
    printf("ratio          %8.2fx\n", ffBest / best);
    return 0;
}
