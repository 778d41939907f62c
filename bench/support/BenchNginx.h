#pragma once
// nginx as the benchmarks' yardstick: started in the foreground with a
// configuration of the benchmark's own in dir, serving root on ip:port
// without keep-alive, as a player's one-request connections need. Its
// service is never started; the benchmark stops it with SIGQUIT.
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qbench {

// The master's process id, or -1 when nginx is not installed.
inline pid_t StartNginx(const std::string& dir, const std::string& root, const std::string& ip, int port,
                        const std::string& workers)
{
    const char* bin = "/usr/sbin/nginx";
    if (access(bin, X_OK) != 0)
        return -1;
    std::string conf = dir + "/nginx.conf", err = dir + "/nginx-error.log", prefix = dir + "/";
    std::ofstream c(conf);
    c << "daemon off;\nmaster_process on;\nworker_processes " << workers << ";\n"
      << (geteuid() == 0 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\nerror_log " << err << ";\n"
      << "events { worker_connections 1024; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n"
      << "  client_body_temp_path " << dir << "/t1;\n  proxy_temp_path " << dir << "/t2;\n"
      << "  fastcgi_temp_path " << dir << "/t3;\n  uwsgi_temp_path " << dir << "/t4;\n"
      << "  scgi_temp_path " << dir << "/t5;\n"
      << "  types { application/x-mpegURL m3u8; video/MP2T ts; }\n"
      << "  server { listen " << ip << ":" << port << "; root " << root << "; }\n}\n";
    c.close();
    std::vector<char*> argv = {(char*)bin, (char*)"-p", (char*)prefix.c_str(), (char*)"-e", (char*)err.c_str(),
                               (char*)"-c", (char*)conf.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, bin, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

} // namespace qbench
