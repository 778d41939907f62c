// qiro-ts2flv IN.ts OUT.flv: converts a transport stream file to FLV with
// the converter the live server uses. The input is read in large blocks into
// one buffer and converted where it lies; the FLV is written straight from
// the converter's output buffer in large writes. Memory stays the same
// whatever the size of the file. (Mapping the file instead was slower here:
// every newly mapped page costs more than copying it into a buffer in use.)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CQaxTStoFLV.h"

namespace {

// Bytes read and handed to the converter at a time; its output is written
// after each block.
const size_t kBlock = 256u << 10;
// Input kept until the header is found, to be converted again from its start.
const size_t kMaxReplay = 64u << 20;

// Reads up to n bytes; fewer only at the end of the file. -1 on error.
ssize_t ReadBlock(int fd, unsigned char* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += (size_t)r;
    }
    return (ssize_t)got;
}

// Writes out what the converter has ready. While more input follows, a write
// ends on a 64 KiB boundary of the file (the file grows by whole pages; the
// rest waits for the next call); at the end everything goes.
int Drain(CQaxTStoFLV& conv, int fd, const char* outName, bool last, unsigned long long* written)
{
    for (;;) {
        const unsigned char* p = nullptr;
        long long n = conv.PeekOutput(&p);
        if (!last && *written > 0)
            n = (long long)((*written + (unsigned long long)n) & ~0xFFFFull) - (long long)*written;
        if (n <= 0)
            return 0;
        ssize_t w = write(fd, p, (size_t)n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            fprintf(stderr, "qiro-ts2flv: cannot write %s: %s\n", outName, strerror(w < 0 ? errno : EIO));
            return -1;
        }
        conv.SkipOutput((int)w);
        *written += (unsigned long long)w;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qiro-ts2flv IN.ts OUT.flv\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fprintf(stderr, "qiro-ts2flv: cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        fprintf(stderr, "qiro-ts2flv: cannot create %s: %s\n", argv[2], strerror(errno));
        close(in);
        return 1;
    }
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

    CQaxTStoFLV conv;
    conv.Create(nullptr);
    std::vector<unsigned char> buf(kBlock);
    std::vector<unsigned char> replay;
    bool replaying = true;
    int rc = 0;
    size_t total = 0;
    unsigned long long written = 0;
    for (;;) {
        ssize_t got = ReadBlock(in, buf.data(), buf.size());
        if (got < 0) {
            fprintf(stderr, "qiro-ts2flv: cannot read %s: %s\n", argv[1], strerror(errno));
            rc = 1;
            break;
        }
        if (got == 0)
            break;
        const unsigned char* block = buf.data();
        size_t n = (size_t)got;
        total += n;
        if (!conv.IsHeadOK()) {
            conv.AddTSData(block, (int)n, 1);
            if (replaying) {
                if (replay.size() + n <= kMaxReplay)
                    replay.insert(replay.end(), block, block + n);
                else
                    replaying = false;
            }
            if (conv.IsHeadOK()) {
                // Convert again from the start, now in the body pass.
                if (replaying)
                    conv.AddTSData(replay.data(), (int)replay.size(), 1);
                else
                    conv.AddTSData(block, (int)n, 1);
                replay.clear();
                replay.shrink_to_fit();
            }
        } else {
            conv.AddTSData(block, (int)n, 0);
        }
        if (conv.IsHeadOK() && Drain(conv, out, argv[2], false, &written) != 0) {
            rc = 1;
            break;
        }
    }
    // End of input: the last frame of each stream is written too.
    if (rc == 0 && conv.IsHeadOK()) {
        conv.Flush();
        if (Drain(conv, out, argv[2], true, &written) != 0)
            rc = 1;
    }
    if (rc == 0 && !conv.IsHeadOK()) {
        fprintf(stderr, "qiro-ts2flv: %s: no H.264 video with AAC audio found in %zu bytes\n", argv[1], total);
        rc = 1;
    }
    close(in);
    if (close(out) != 0 && rc == 0) {
        fprintf(stderr, "qiro-ts2flv: cannot write %s: %s\n", argv[2], strerror(errno));
        rc = 1;
    }
    if (rc != 0)
        unlink(argv[2]);
    conv.Close();
    return rc;
}
