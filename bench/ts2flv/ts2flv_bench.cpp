// TS-to-FLV conversion, whole process against whole process: qiro-ts2flv and
// `ffmpeg -c copy -f flv` each read the same transport stream file and write
// an FLV file. They run in turn (qiro, ffmpeg, qiro, ...) after one warm-up
// each; every run writes a fresh file (the previous output is removed before
// the clock starts). Each input is first read once the way a file on disk is
// read, so both programs find it in the page cache in the same shape. Wall time, CPU time and peak memory come from the
// finished child (wait4). Printed: min and median of each, the qiro/ffmpeg
// speed ratio pair by pair (min and median), and the goal beside it.
//
//   ts2flv_bench [--runs N] [--tool PATH] [IN.ts ...]
// Without inputs it uses a 60-second 1080p and a 10-minute 720p stream,
// made with ffmpeg on first use and kept in the build tree.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/BenchStats.h"

namespace {

const double kGoalRatio = 5.0;

struct stRun {
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
    int status = -1;
};

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Runs argv as a child with its output sent to /dev/null.
stRun RunProcess(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    stRun r;
    double t0 = qbench::NowSec();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.wall = qbench::NowSec() - t0;
    r.cpu = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
            ru.ru_stime.tv_usec / 1e6;
    r.peakMiB = (double)ru.ru_maxrss / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

int MakeInput(const std::string& path, const char* size, int seconds, const char* rate)
{
    if (Exists(path))
        return 0;
    printf("making %s (%s, %d s, %s video) with ffmpeg ...\n", path.c_str(), size, seconds, rate);
    fflush(stdout);
    std::string tmp = path + ".tmp";
    std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=") + size +
                      ":rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
                      " -ac 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v " + rate + " -maxrate " + rate +
                      " -bufsize " + rate + " -g 50 -c:a aac -b:a 128k -f mpegts " + tmp + " && mv " + tmp + " " +
                      path;
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
        return -1;
    }
    return 0;
}

// Puts the file in the page cache the way a file on disk is read: written
// back, dropped from the cache and read through once (readahead then fills
// the cache in large blocks). A file just written by the encoder sits there
// page by page, which makes every later read of it several times dearer for
// both programs alike.
void Recache(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> buf(1 << 20);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
}

void PrintRow(const char* what, const std::vector<double>& v, const char* unit)
{
    printf("  %-28s min %9.3f  median %9.3f  max %9.3f %s\n", what, qbench::Min(v), qbench::Median(v), qbench::Max(v),
           unit);
}

void Bench(const std::string& tool, const std::string& in, const std::string& outDir, int runs)
{
    const double mb = (double)FileSize(in) / 1e6;
    const std::string qOut = outDir + "/qiro.flv", fOut = outDir + "/ffmpeg.flv";
    const std::vector<std::string> qiro = {tool, in, qOut};
    const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in,
                                         "-c", "copy", "-f", "flv", fOut};
    std::vector<double> qWall, qCpu, qMem, fWall, fCpu, fMem, ratio;
    int failures = 0;
    Recache(in);
    for (int i = -1; i < runs; ++i) { // run -1 is the warm-up
        unlink(qOut.c_str());
        stRun q = RunProcess(qiro);
        unlink(fOut.c_str());
        stRun f = RunProcess(ff);
        if (q.status != 0 || f.status != 0) {
            ++failures;
            continue;
        }
        if (i < 0)
            continue;
        qWall.push_back(q.wall);
        qCpu.push_back(q.cpu);
        qMem.push_back(q.peakMiB);
        fWall.push_back(f.wall);
        fCpu.push_back(f.cpu);
        fMem.push_back(f.peakMiB);
        ratio.push_back(f.wall / q.wall);
    }
    printf("\n%s: %.1f MB of transport stream to FLV, %zu runs each in turn (failed runs: %d)\n", in.c_str(), mb,
           qWall.size(), failures);
    printf("  qiro   = %s IN OUT.flv\n  ffmpeg = ffmpeg -i IN -c copy -f flv OUT.flv\n", tool.c_str());
    PrintRow("qiro wall", qWall, "s");
    PrintRow("ffmpeg wall", fWall, "s");
    PrintRow("qiro cpu (user+sys)", qCpu, "s");
    PrintRow("ffmpeg cpu (user+sys)", fCpu, "s");
    PrintRow("qiro peak memory", qMem, "MiB");
    PrintRow("ffmpeg peak memory", fMem, "MiB");
    printf("  %-28s %9.0f MB/s (qiro)  %9.0f MB/s (ffmpeg), medians\n", "throughput",
           mb / qbench::Median(qWall), mb / qbench::Median(fWall));
    printf("  %-28s min %9.2fx median %9.2fx   goal >= %.1fx\n", "speed ratio qiro/ffmpeg (wall)",
           qbench::Min(ratio), qbench::Median(ratio), kGoalRatio);
    printf("  %-28s qiro %lld bytes, ffmpeg %lld bytes\n", "FLV written", FileSize(qOut), FileSize(fOut));
    unlink(qOut.c_str());
    unlink(fOut.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    std::string tool = std::string(QIRO_BINARY_DIR) + "/bin/qiro-ts2flv";
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--tool") && i + 1 < argc)
            tool = argv[++i];
        else
            inputs.push_back(argv[i]);
    }
    if (runs < 1)
        runs = 1;
    if (inputs.empty()) {
        std::string a = std::string(QIRO_BINARY_DIR) + "/ts2flv_1080p_60s.ts";
        std::string b = std::string(QIRO_BINARY_DIR) + "/ts2flv_720p_600s.ts";
        if (MakeInput(a, "1920x1080", 60, "8000k") != 0 || MakeInput(b, "1280x720", 600, "4000k") != 0)
            return 1;
        inputs = {a, b};
    }
    std::string outDir = std::string(QIRO_BINARY_DIR) + "/ts2flv_bench_out";
    mkdir(outDir.c_str(), 0755);
    printf("TS-to-FLV, whole processes reading a cached file and writing a new one (wall time from fork to\n"
           "exit; the machine may be shared: read medians and the pairwise ratio, not single times)\n");
    for (const std::string& in : inputs) {
        if (!Exists(in)) {
            fprintf(stderr, "cannot read %s\n", in.c_str());
            return 1;
        }
        Bench(tool, in, outDir, runs);
    }
    rmdir(outDir.c_str());
    return 0;
}
