// The local HTTP server against nginx, both serving the same two files in
// the same run: a 500-byte playlist-sized file (requests per second at 1, 16
// and 64 connections) and a 1 MB segment-sized file (MB/s and server CPU
// time per MB). Both are reached on loopback inside a network namespace of
// the benchmark's own; the local server runs in a child process so that its
// CPU time can be read like nginx's. Each client connection sends one
// request and reads to the close, as the player does.
//
// The module route (what the player really fetches: playlists and segments
// built by a module and sent through the server's paced sender, 14000-byte
// chunks with an 8-ms pause after each) is measured too and shown next to
// the bound that pacing sets.
//
//   bench_miniweb [SECONDS_PER_RUN]     (default 2)
// Needs root (for the namespace); nginx is optional.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CQaxDyLib2SLib.h"
#include "CQaxFile.h"
#include "CQaxMiniWeb.h"
#include "FuncTable.h"
#include "QaxSettings.h"
#include "TestPrivateNet.h"

extern char** environ;

namespace {

const int kOurPort = 8090;
const char* const kOurAddr = "127.0.0.1";
const int kNginxPort = 18080;
const char* const kNginxAddr = "127.12.0.2";
const size_t kPlaylistBytes = 500;
const size_t kSegmentBytes = 1 << 20;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string FileBytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(seed + (i % 61));
    return s;
}

// ---- the module the benchmark binds: whole replies for the two files ----
std::string g_PlaylistReply, g_SegmentReply;

std::string ModReply(const std::string& body, const char* type)
{
    return std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + type +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
int ModInit(ExeParam*) { return 0; }
int ModDestroy(ExeParam*) { return 0; }
int ModRelease(ExeParam* p)
{
    if (p->pOutData && p->iOutLen > 0)
        free(p->pOutData);
    p->pOutData = nullptr;
    return 0;
}
int ModDoJob(ExeParam* p)
{
    const std::string& r = strstr(p->pInData, ".ts") ? g_SegmentReply : g_PlaylistReply;
    p->pOutData = (char*)malloc(r.size());
    memcpy(p->pOutData, r.data(), r.size());
    p->iOutLen = (int)r.size();
    return 0;
}

// ---- CPU time of a process and its children (nginx workers) ----
double ProcCpuSeconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields after the name: state ppid ... utime is field 14, stime 15.
    std::vector<std::string> fields;
    size_t p = close + 2;
    while (p < text.size()) {
        size_t e = text.find(' ', p);
        fields.push_back(text.substr(p, e - p));
        if (e == std::string::npos)
            break;
        p = e + 1;
    }
    if (fields.size() < 13)
        return 0;
    double ticks = (double)sysconf(_SC_CLK_TCK);
    return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / ticks;
}

pid_t ParentOf(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    int ppid = -1;
    char state;
    sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid);
    return ppid;
}

double TreeCpuSeconds(pid_t root)
{
    double total = ProcCpuSeconds(root);
    DIR* d = opendir("/proc");
    if (!d)
        return total;
    while (dirent* e = readdir(d)) {
        pid_t pid = (pid_t)atoi(e->d_name);
        if (pid > 0 && pid != root && ParentOf(pid) == root)
            total += ProcCpuSeconds(pid);
    }
    closedir(d);
    return total;
}

// ---- the client ----
struct stRun {
    uint64_t requests = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
    double seconds = 0;
    double serverCpu = 0;
};

// One request on a fresh connection; the body bytes, or -1.
long FetchOnce(const char* ip, int port, const std::string& request, size_t expectBody, std::vector<char>& buf)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = inet_addr(ip);
    long result = -1;
    if (connect(fd, (sockaddr*)&a, sizeof(a)) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
        size_t total = 0;
        size_t headEnd = 0;
        bool ok = false;
        std::string head;
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                break;
            if (headEnd == 0 && head.size() < 8192) {
                head.append(buf.data(), (size_t)n);
                size_t e = head.find("\r\n\r\n");
                if (e != std::string::npos) {
                    headEnd = e + 4;
                    ok = head.compare(0, 12, "HTTP/1.1 200") == 0 || head.compare(0, 12, "HTTP/1.0 200") == 0;
                }
            }
            total += (size_t)n;
        }
        if (ok && total - headEnd == expectBody)
            result = (long)(total - headEnd);
    }
    close(fd);
    return result;
}

stRun Measure(const char* ip, int port, const std::string& path, size_t body, int conns, double seconds, pid_t server)
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
    std::atomic<uint64_t> reqs{0}, bytes{0}, errors{0};
    std::atomic<bool> stop{false};
    double cpu0 = TreeCpuSeconds(server);
    double t0 = Now();
    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&] {
            std::vector<char> buf(65536);
            // Bounded in count as well as in time.
            for (int k = 0; k < 2000000 && !stop.load(); ++k) {
                long got = FetchOnce(ip, port, request, body, buf);
                if (got < 0) {
                    ++errors;
                    continue;
                }
                ++reqs;
                bytes += (uint64_t)got;
            }
        });
    }
    while (Now() - t0 < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : threads)
        t.join();
    stRun r;
    r.seconds = Now() - t0;
    r.serverCpu = TreeCpuSeconds(server) - cpu0;
    r.requests = reqs.load();
    r.bytes = bytes.load();
    r.errors = errors.load();
    return r;
}

bool WaitForPort(const char* ip, int port)
{
    for (int i = 0; i < 500; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = inet_addr(ip);
        bool ok = connect(fd, (sockaddr*)&a, sizeof(a)) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- the two servers ----
pid_t StartOurServer(const std::string& root, int* stopPipe)
{
    int p[2];
    // Close-on-exec: nginx, started later, must not keep the stop pipe open.
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[1]);
        CQaxDyLib2SLib::D2SBind("M3u8Mod.mod", ModInit, ModDoJob, ModDestroy, ModRelease);
        static FuncTable table;
        memset(&table, 0, sizeof(table));
        table.aEntry[0].pfnCreate = &CQaxCommFile::GetInstance;
        strcpy(table.aEntry[0].szExt, ".htm");
        CQaxMiniWeb* server = new CQaxMiniWeb();
        if (server->Create(kOurPort, root.c_str()) != 0 || server->GetListenPort() != kOurPort)
            _exit(2);
        server->SetAlloc(&table);
        char c;
        while (read(p[0], &c, 1) > 0) {
        }
        server->Destroy();
        delete server;
        _exit(0);
    }
    close(p[0]);
    *stopPipe = p[1];
    return pid;
}

pid_t StartNginx(const std::string& dir)
{
    const char* bin = "/usr/sbin/nginx";
    if (access(bin, X_OK) != 0)
        return -1;
    std::ofstream conf(dir + "/nginx.conf");
    conf << "daemon off;\nmaster_process on;\nworker_processes auto;\n"
         << (geteuid() == 0 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n"
         << "  client_body_temp_path " << dir << "/t1;\n  proxy_temp_path " << dir << "/t2;\n"
         << "  fastcgi_temp_path " << dir << "/t3;\n  uwsgi_temp_path " << dir << "/t4;\n"
         << "  scgi_temp_path " << dir << "/t5;\n"
         << "  types { application/x-mpegURL m3u8; video/MP2T ts; }\n"
         << "  server { listen " << kNginxAddr << ":" << kNginxPort << "; root " << dir << "/www; }\n}\n";
    conf.close();
    std::string prefix = dir + "/", confPath = dir + "/nginx.conf", errPath = dir + "/error.log";
    std::vector<char*> argv = {(char*)bin,           (char*)"-p", (char*)prefix.c_str(), (char*)"-e",
                               (char*)errPath.c_str(), (char*)"-c", (char*)confPath.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, bin, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

void PrintRow(const char* what, const stRun& ours, const stRun* theirs, bool throughput)
{
    auto rate = [&](const stRun& r) { return throughput ? r.bytes / r.seconds / 1e6 : r.requests / r.seconds; };
    auto cpu = [&](const stRun& r) { return r.bytes ? r.serverCpu * 1000.0 / (r.bytes / 1e6) : 0.0; };
    if (throughput)
        printf("  %-34s ours %8.1f MB/s  %6.2f CPU-ms/MB", what, rate(ours), cpu(ours));
    else
        printf("  %-34s ours %8.0f req/s", what, rate(ours));
    if (theirs) {
        if (throughput)
            printf("   nginx %8.1f MB/s  %6.2f CPU-ms/MB   ratio %.2f (CPU %.2f)", rate(*theirs), cpu(*theirs),
                   rate(ours) / (rate(*theirs) > 0 ? rate(*theirs) : 1), cpu(ours) / (cpu(*theirs) > 0 ? cpu(*theirs) : 1));
        else
            printf("   nginx %8.0f req/s   ratio %.2f", rate(*theirs), rate(ours) / (rate(*theirs) > 0 ? rate(*theirs) : 1));
    }
    if (ours.errors || (theirs && theirs->errors))
        printf("   errors %llu/%llu", (unsigned long long)ours.errors, theirs ? (unsigned long long)theirs->errors : 0ULL);
    printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (seconds <= 0 || seconds > 60)
        seconds = 2.0;
    if (!QiroPrivateLoopback()) {
        printf("bench_miniweb: needs root for a private network namespace (the server listens on every "
               "address of its namespace); nothing measured\n");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    // The loopback alias nginx listens on.
    system("ip addr add 127.12.0.2/8 dev lo 2>/dev/null");

    char tmpl[] = "/tmp/qiro_bench_web_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    chmod(dir.c_str(), 0755);
    chmod(www.c_str(), 0755);
    std::string playlist = FileBytes(kPlaylistBytes, 'A');
    std::string segment = FileBytes(kSegmentBytes, '0');
    std::ofstream(www + "/live.m3u8", std::ios::binary) << playlist;
    std::ofstream(www + "/seg.ts", std::ios::binary) << segment;
    g_PlaylistReply = ModReply(playlist, "application/x-mpegURL");
    g_SegmentReply = ModReply(segment, "video/MP2T");

    int stopPipe = -1;
    pid_t ours = StartOurServer(www, &stopPipe);
    pid_t nginx = StartNginx(dir);
    bool ourUp = ours > 0 && WaitForPort(kOurAddr, kOurPort);
    bool nginxUp = nginx > 0 && WaitForPort(kNginxAddr, kNginxPort);
    printf("bench_miniweb: %.1f s per run, %u cores; local server on %s:%d%s; nginx %s\n", seconds,
           std::thread::hardware_concurrency(), kOurAddr, kOurPort, ourUp ? "" : " (did not start)",
           nginxUp ? "(worker_processes auto, sendfile, no keep-alive) on 127.12.0.2:18080"
                   : "not available (scripts/setup installs it): local server figures only");

    if (ourUp) {
        if (nginxUp)
            printf("ratio = local server / nginx; CPU ratio = local server's CPU time per MB / nginx's\n");
        printf("static files (one request per connection):\n");
        for (int conns : {1, 16, 64}) {
            stRun a = Measure(kOurAddr, kOurPort, "/live.m3u8", kPlaylistBytes, conns, seconds, ours);
            stRun b;
            if (nginxUp)
                b = Measure(kNginxAddr, kNginxPort, "/live.m3u8", kPlaylistBytes, conns, seconds, nginx);
            std::string what = "500-byte file, " + std::to_string(conns) + " connection(s)";
            PrintRow(what.c_str(), a, nginxUp ? &b : nullptr, false);
        }
        for (int conns : {1, 8}) {
            stRun a = Measure(kOurAddr, kOurPort, "/seg.ts", kSegmentBytes, conns, seconds, ours);
            stRun b;
            if (nginxUp)
                b = Measure(kNginxAddr, kNginxPort, "/seg.ts", kSegmentBytes, conns, seconds, nginx);
            std::string what = "1 MB file, " + std::to_string(conns) + " connection(s)";
            PrintRow(what.c_str(), a, nginxUp ? &b : nullptr, true);
        }

        // Module route: every reply goes through the paced sender.
        const double chunks = (double)g_SegmentReply.size() / (int)CQaxMiniWeb::SEND_CHUNK;
        const double pace = (int)CQaxMiniWeb::SEND_PAUSE_MS / 1000.0;
        printf("module route (paced: %d-byte chunks, %d ms after each):\n", (int)CQaxMiniWeb::SEND_CHUNK,
               (int)CQaxMiniWeb::SEND_PAUSE_MS);
        for (int conns : {1, 16}) {
            stRun a = Measure(kOurAddr, kOurPort, "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=c",
                              kPlaylistBytes, conns, seconds, ours);
            std::string what = "500-byte playlist, " + std::to_string(conns) + " connection(s)";
            PrintRow(what.c_str(), a, nullptr, false);
            printf("  %-34s pacing bound %8.0f req/s\n", "", conns / pace);
        }
        stRun s = Measure(kOurAddr, kOurPort, "/plug_in/M3u8Mod/7.ts?ChannelID=1&ClientID=2", kSegmentBytes, 1,
                          seconds, ours);
        PrintRow("1 MB segment, 1 connection", s, nullptr, true);
        printf("  %-34s pacing bound %8.1f MB/s (%.0f chunks, >= %.0f ms per segment)\n", "",
               (kSegmentBytes / 1e6) / (std::ceil(chunks) * pace), std::ceil(chunks), std::ceil(chunks) * pace * 1000);
    }

    if (stopPipe >= 0)
        close(stopPipe);
    if (ours > 0)
        waitpid(ours, nullptr, 0);
    if (nginx > 0) {
        kill(nginx, SIGQUIT);
        waitpid(nginx, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
