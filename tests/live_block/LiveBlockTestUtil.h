#pragma once
// Shared by the live block tests: blocks in memory, a memory stand-in for the
// piece-exchange buffer, and a receiver of the data connection's events.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CQMsg.h"
#include "CQaxLiveBlockRecv.h"
#include "CQaxLiveData.h"
#include "CQaxMd5.h"
#include "LiveM3u8Reply.h"
#include "LivePostQueue.h"
#include "LiveStoreSrc.h"
#include "QaxHeader.h"
#include "QiroShell.h"

namespace livetest {

using qirotest::Shell;
using qirotest::CStoreSrc;

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// A directory of this test process's own under the build tree.
inline std::string TempDir(const std::string& tag)
{
    std::string dir = std::string(QIRO_BINARY_DIR) + "/live_block_out_" + tag + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string Md5(const unsigned char* p, size_t n)
{
    CQaxMd5 m;
    unsigned char d[16];
    m.Init();
    m.Append(p, (int)n);
    m.Finish(d);
    return std::string(reinterpret_cast<char*>(d), 16);
}

inline std::string Md5(const std::string& s)
{
    return Md5(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = (char)r();
    return s;
}

// The piece-exchange buffer as a test sets it: its bytes and how many of
// them from the start are complete.
class CMemSrc : public CQaxBlockSrc {
public:
    std::string bytes;
    int64_t ok = 0;
    bool View(const ViewFn& fn) override
    {
        fn(reinterpret_cast<const unsigned char*>(bytes.data()), (int64_t)bytes.size(), ok);
        return true;
    }
};

inline std::string RecordBytes(const TSDataInf& t)
{
    return std::string(reinterpret_cast<const char*>(t.data), t.length);
}

// What a receiver saw of one event.
struct stSeen {
    unsigned msg;
    uint32_t channel;
    uint32_t length;
    uint32_t duration;
    uint32_t partial;
    std::string bytes; // a segment's bytes, or the block key (2029, 2034)
    int pushResult;    // CQaxLiveData::PushTSData's answer for 2028 (when a store is given)
};

// Receives 2028/2029/2034 as the live client does: handles each, then frees
// its record. With a store, segments are pushed into it.
class CTestReceiver : public QaxNet::CQMsg {
public:
    explicit CTestReceiver(CQaxLiveData* store = nullptr) : m_pStore(store) {}
    ~CTestReceiver() override { UnRegMsgMap(); }

    // Called inside each handler, under HandleLock() together with the push
    // into the store.
    std::function<void(const stSeen&)> onEvent;
    std::mutex& HandleLock() { return m_handle; }

    void OnMessage(unsigned msg, long wParam, long lParam) override
    {
        std::unique_lock<std::mutex> hl(m_handle);
        stSeen s{msg, 0, 0, 0, 0, "", 0};
        if (msg == LIVE_MSG_TSDATA) {
            const TSDataInf* t = reinterpret_cast<const TSDataInf*>(lParam);
            s.channel = t->id;
            s.length = t->length;
            s.duration = t->duration;
            s.partial = t->partial;
            s.bytes = RecordBytes(*t);
            if (m_pStore)
                s.pushResult = m_pStore->PushTSData(*t);
        } else if (msg == LIVE_MSG_BLOCK_DONE) {
            s.channel = (uint32_t)wParam;
            s.bytes.assign(reinterpret_cast<const char*>(reinterpret_cast<const TreeKey*>(lParam)->md5), 16);
        } else if (msg == LIVE_MSG_BLOCK_START) {
            const stLiveStartRec* r = reinterpret_cast<const stLiveStartRec*>(wParam);
            s.channel = r->dwChannelID;
            s.length = r->wVPort;
            s.bytes.assign(reinterpret_cast<const char*>(r->key.md5), 16);
        } else {
            return;
        }
        if (onEvent)
            onEvent(s);
        hl.unlock();
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_seen.push_back(s);
        }
        m_cond.notify_all();
        LiveFreeMsg(msg, wParam, lParam);
    }

    // Waits up to ms for pred over the events seen so far.
    bool WaitFor(const std::function<bool(const std::vector<stSeen>&)>& pred, int ms)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_cond.wait_for(lk, std::chrono::milliseconds(ms), [&] { return pred(m_seen); });
    }

    std::vector<stSeen> Seen()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_seen;
    }

    static size_t Count(const std::vector<stSeen>& v, unsigned msg)
    {
        size_t n = 0;
        for (const stSeen& s : v)
            n += s.msg == msg;
        return n;
    }

private:
    CQaxLiveData* m_pStore;
    std::mutex m_handle;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<stSeen> m_seen;
};

// An old-layout block of len bytes: a 224-byte header with 68-byte entries
// from byte 12, segment offsets counted from byte 224, a gap of 7 bytes
// after each segment.
inline std::string OldBlock(const std::vector<std::string>& segs, const std::vector<uint32_t>& durations, uint32_t len)
{
    std::string b(len, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(&b[0]);
    QaxPutU32(p + 8, (uint32_t)segs.size());
    uint32_t at = 0;
    for (size_t i = 0; i < segs.size(); i++) {
        unsigned char* e = p + 12 + 68 * i;
        std::string d = Md5(segs[i]);
        memcpy(e, d.data(), 16);
        QaxPutU32(e + 24, durations[i]);
        QaxPutU32(e + 60, at);
        QaxPutU32(e + 64, (uint32_t)segs[i].size());
        memcpy(p + 224 + at, segs[i].data(), segs[i].size());
        at += (uint32_t)segs[i].size() + 7;
    }
    QaxPutU32(p + 216, len - 224);
    QaxPutU32(p + 220, len);
    return b;
}

// One request through DoM3U8: the reply text ("" without output) and the
// answer in *pResult.
inline std::string Request(CQaxLiveDataSrc& src, const std::string& target, int* pResult = nullptr,
                           int* pOutLen = nullptr)
{
    char* out = nullptr;
    int len = 0;
    int r = DoM3U8(target.c_str(), (int)target.size(), src, &out, &len);
    if (pResult)
        *pResult = r;
    if (pOutLen)
        *pOutLen = len;
    std::string reply = out && len > 0 ? std::string(out, (size_t)len) : std::string();
    delete[] out;
    return reply;
}

// The segment targets a playlist lists, in order.
inline std::vector<std::string> ListedTargets(const std::string& playlist)
{
    std::vector<std::string> v;
    size_t p = 0;
    while ((p = playlist.find("/plug_in/M3u8Mod/", p)) != std::string::npos) {
        size_t e = playlist.find('\n', p);
        v.push_back(playlist.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e == std::string::npos ? playlist.size() : e;
    }
    return v;
}

// The body of an HTTP reply.
inline std::string Body(const std::string& reply)
{
    size_t p = reply.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : reply.substr(p + 4);
}

// Polls cond every few milliseconds until it holds or ms have passed.
inline bool WaitUntil(const std::function<bool()>& cond, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace livetest
