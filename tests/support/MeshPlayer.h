#pragma once
// A live player on a thread of its own inside a viewer's network namespace,
// as the platform player uses the engine's local server: it reads the live
// playlist every half second and fetches every entry it has not fetched
// yet, in order, over HTTP (libcurl). Playback starts with the first entry
// fetched and runs in real time; whenever the play position reaches the end
// of what was fetched, the player stalls until the next entry arrives.
//
// Of every entry it keeps the ring number, MD5 and duration; the bytes only
// of the first few (the first segment may come in parts).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CQaxMd5.h"
#include "LivePlaylist.h"
#include "TestNetNs.h"

namespace qirotest {

struct stMeshEntry {
    uint32_t number;
    std::string md5; // hex
    size_t size;
    int duration;
};

struct stMeshPlay {
    std::vector<stMeshEntry> entries;
    std::vector<std::string> firstBytes; // the bytes of the first entries
    double firstPlayAt = 0;              // seconds on the steady clock; 0: not yet
    int stalls = 0;
    double stallSec = 0;
    std::vector<double> stallAt; // media time at which each stall began (the first kKeepStalls)
    double playedSec = 0; // media time played so far
    int httpErrors = 0;
};

inline double MeshNowSec()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::string MeshMd5Hex(const std::string& bytes)
{
    CQaxMd5 m;
    m.Init();
    m.Append(reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
    unsigned char k[16];
    m.Finish(k);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : k) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

class CMeshPlayer {
public:
    enum { kKeepBytesOf = 6, kKeepStalls = 32, kPollMs = 500 };

    // ns: the namespace to play in; playlist: the full address the engine
    // printed (http://127.0.0.1:PORT/plug_in/M3u8Mod/LiveStream.m3u8?...).
    CMeshPlayer(const std::string& ns, const std::string& playlist) : m_ns(ns), m_playlist(playlist)
    {
        size_t p = playlist.find("/plug_in/");
        m_base = p == std::string::npos ? playlist : playlist.substr(0, p);
        m_thread = std::thread([this] { Run(); });
    }
    ~CMeshPlayer() { Stop(); }
    CMeshPlayer(const CMeshPlayer&) = delete;
    CMeshPlayer& operator=(const CMeshPlayer&) = delete;

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    stMeshPlay Snapshot()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_play;
    }
    bool Entered() const { return m_entered.load(); }

private:
    static size_t Append(char* p, size_t size, size_t n, void* out)
    {
        static_cast<std::string*>(out)->append(p, size * n);
        return size * n;
    }
    // The body of a GET, or false on any failure or a status other than 200.
    bool Get(CURL* c, const std::string& url, std::string* pBody)
    {
        pBody->clear();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CMeshPlayer::Append);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, pBody);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        long code = 0;
        bool ok = curl_easy_perform(c) == CURLE_OK && curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK &&
                  code == 200;
        return ok;
    }
    // Fetches what the playlist lists beyond the last entry fetched.
    void Fetch(CURL* c)
    {
        std::string pl;
        if (!Get(c, m_playlist, &pl)) {
            std::lock_guard<std::mutex> l(m_lock);
            m_play.httpErrors++;
            return;
        }
        for (const stPlaylistEntry& entry : ParseLivePlaylist(pl)) {
            if (m_stop)
                return;
            uint32_t n = entry.number;
            if (m_any && (int32_t)(n - m_last) <= 0)
                continue;
            std::string seg;
            if (!Get(c, m_base + entry.path, &seg)) {
                std::lock_guard<std::mutex> l(m_lock);
                m_play.httpErrors++;
                continue; // gone from the ring already: the gap shows in the numbers
            }
            m_any = true;
            m_last = n;
            std::lock_guard<std::mutex> l(m_lock);
            if (m_play.firstBytes.size() < kKeepBytesOf)
                m_play.firstBytes.push_back(seg);
            m_play.entries.push_back({n, MeshMd5Hex(seg), seg.size(), entry.duration});
            m_buffered += entry.duration;
            if (m_play.firstPlayAt == 0) {
                m_play.firstPlayAt = MeshNowSec();
                m_clock = m_play.firstPlayAt;
            }
        }
    }
    // Moves the play position on to now; a stall starts when it reaches the
    // end of what was fetched and ends when more has come.
    void Play()
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_play.firstPlayAt == 0)
            return;
        double now = MeshNowSec();
        if (m_stalledSince > 0) {
            if (m_buffered <= m_play.playedSec)
                return;
            m_play.stallSec += now - m_stalledSince;
            m_stalledSince = 0;
            m_clock = now;
            return;
        }
        double left = m_buffered - m_play.playedSec, step = now - m_clock;
        m_clock = now;
        if (step < left) {
            m_play.playedSec += step;
            return;
        }
        m_play.playedSec = m_buffered;
        m_play.stalls++;
        if (m_play.stallAt.size() < kKeepStalls)
            m_play.stallAt.push_back(m_buffered);
        m_stalledSince = now - (step - left);
    }
    void Run()
    {
        TestNetNsEnter in(m_ns);
        m_entered = in.Ok();
        if (!in.Ok())
            return;
        CURL* c = curl_easy_init();
        if (!c)
            return;
        while (!m_stop) {
            Fetch(c);
            Play();
            for (int i = 0; i < kPollMs / 50 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        curl_easy_cleanup(c);
    }

    std::string m_ns, m_playlist, m_base;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_entered{false};
    std::mutex m_lock;
    stMeshPlay m_play;
    bool m_any = false;
    uint32_t m_last = 0;
    double m_buffered = 0;     // media seconds fetched
    double m_clock = 0;        // when the play position was last moved
    double m_stalledSince = 0; // 0: playing
};

} // namespace qirotest
