/*
 * Keeps channels, their members and their blocks, answers members' commands from that state and
 * pushes news to them on a timer. At run time OnCommand, Tick and Control are the ways in; each
 * takes m_lock, which is not recursive, so the private helpers count on it being held and must not
 * lock it again. A client is its address and port: a login enters that key in m_Clients, which
 * holds the client id, and in the channel's own map, which keep-alives, newest and address
 * requests are checked against. ScanChannel numbers new blocks, and the newest lists and port
 * replies draw on them.
 */
#include "SimTracker.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxLiveBlock.h"
#include "QaxThread.h"
#include "QaxTrackerPack.h"
#include "SimLiveOut.h"

namespace simlive {

namespace {

std::string Md5Hex(const TreeKey& k)
{
    return Hex(k.md5, 16);
}

// Base 0 lets the text choose its notation: "16" and "0x10" both give 16, while "010" gives 8. An
// empty string is refused up front because strtoul would read it as 0, and text after the number
// fails the test on *end. On failure *pOut is left alone.
bool ParseU32(const std::string& s, uint32_t* pOut)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    unsigned long v = strtoul(s.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFul)
        return false;
    *pOut = (uint32_t)v;
    return true;
}

} // namespace

// The first and last colon bound the port, so "IP:8000:2" gives port 8000 and kind 2. With a
// single colon a equals b and the text is refused, as is a kind outside 1 to 4. *pOut is written
// only on success.
bool SimParseSource(const std::string& text, stQaxAddr* pOut)
{
    size_t a = text.find(':'), b = text.rfind(':');
    if (a == std::string::npos || a == b)
        return false;
    sockaddr_in s;
    uint32_t kind = 0;
    if (!ParseAddr(text.substr(0, a), text.substr(a + 1, b - a - 1), &s) || !ParseU32(text.substr(b + 1), &kind) ||
        kind < 1 || kind > 4)
        return false;
    *pOut = QaxMakeAddr(s.sin_addr.s_addr, s.sin_port, (uint8_t)kind);
    return true;
}

CSimTracker::CSimTracker(const stSimTrackerOpts& opts) : m_Opts(opts), m_dwMask(QaxTrackerAddrMask()) {}

bool CSimTracker::AddChannel(uint32_t channel, const std::string& dir, std::string* pErr)
{
    std::lock_guard<std::mutex> l(m_lock);
    // This creates the entry that AddSource and SetUsers look up, so a channel has to be added
    // before its sources and user count.
    stChannel& c = m_Channels[channel];
    c.id = channel;
    c.dir = std::make_unique<CSimBlockDir>(dir);
    if (!c.dir->Readable()) {
        *pErr = "cannot read the block directory " + dir;
        return false;
    }
    return true;
}

bool CSimTracker::AddSource(uint32_t channel, const stQaxAddr& a, std::string* pErr)
{
    std::lock_guard<std::mutex> l(m_lock);
    stChannel* c = Find(channel);
    if (!c) {
        *pErr = "--source names channel " + std::to_string(channel) + ", which has no --channel";
        return false;
    }
    // The limit keeps the sources alone within one address reply: the 142nd is refused. The number
    // in the message is written out by hand and must follow MAX_SOURCES.
    if (c->sources.size() >= MAX_SOURCES) {
        *pErr = "at most 141 sources a channel";
        return false;
    }
    c->sources.push_back(a);
    return true;
}

bool CSimTracker::SetUsers(uint32_t channel, uint32_t users, std::string* pErr)
{
    std::lock_guard<std::mutex> l(m_lock);
    stChannel* c = Find(channel);
    if (!c) {
        *pErr = "--users names channel " + std::to_string(channel) + ", which has no --channel";
        return false;
    }
    c->extraUsers = users;
    return true;
}

void CSimTracker::SetRedirect(const sockaddr_in* to)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_bRedirect = to != nullptr;
    if (to)
        m_Redirect = *to;
}

// The pointer leads into the map, where it stays valid when other channels are added; use it only
// while m_lock is held.
CSimTracker::stChannel* CSimTracker::Find(uint32_t channel)
{
    auto it = m_Channels.find(channel);
    return it == m_Channels.end() ? nullptr : &it->second;
}

// Besides checking the login this refreshes qwHeardMs, which is what keeps a viewer in the lists
// AddrList gives to others. It reads four bytes at offset 3, so callers check the command's length
// first.
CSimTracker::stChannel* CSimTracker::SendersChannel(const stSimCmd& cmd)
{
    uint32_t ch = QaxGetU32(cmd.pData + 3);
    stChannel* c = Find(ch);
    if (c && LoggedIn(*c, cmd.src)) {
        c->clients[KeyOf(cmd.src)].qwHeardMs = GetTimeMS();
        return c;
    }
    Say("NOTIN " + AddrText(cmd.src) + " " + std::to_string(ch));
    return nullptr;
}

uint32_t CSimTracker::Users(const stChannel& c) const
{
    // Real members plus a made-up surplus: 3 clients with extraUsers 100 are reported as 103.
    return (uint32_t)c.clients.size() + c.extraUsers;
}

// ---------------------------------------------------------------- commands

int CSimTracker::OnCommand(CSimCmdHub& hub, const stSimCmd& cmd)
{
    std::lock_guard<std::mutex> l(m_lock);
    uint8_t c = cmd.pData[1];
    // The same command byte counts only in its own form: logins and the like must have come
    // scrambled, port requests plain. A known command returns 1 even if its handler then drops it
    // for a bad length.
    if (cmd.bScrambled) {
        switch (c) {
        case QAX_CMD_LOGIN:
            OnLogin(hub, cmd);
            return 1;
        case QAX_CMD_KEEPALIVE_C2S:
            OnKeepAlive(hub, cmd);
            return 1;
        case QAX_CMD_LOGOUT:
            OnLogout(cmd);
            return 1;
        case QAX_CMD_NEWEST:
            OnNewest(hub, cmd);
            return 1;
        case QAX_CMD_ADDR_REQ:
            OnAddrReq(hub, cmd);
            return 1;
        default:
            return 0;
        }
    }
    if (c == QAX_CMD_VPORT_REQ) {
        OnVportReq(hub, cmd);
        return 1;
    }
    return 0;
}

void CSimTracker::OnLogin(CSimCmdHub& hub, const stSimCmd& cmd)
{
    const std::string who = AddrText(cmd.src);
    if (cmd.nLen != QAX_LOGIN_LEN) {
        Say("BADLEN " + who + " 237 " + std::to_string(cmd.nLen));
        return;
    }
    uint32_t ch = QaxGetU32(cmd.pData + 3);
    unsigned char out[QAX_LOGIN_LEN];
    // The redirect is tested before the channel is looked up, so it also catches logins to unknown
    // channels, and the client is not registered here.
    if (m_bRedirect) {
        unsigned char rd[QAX_REDIRECT_LEN] = {};
        rd[0] = QAX_CMD_CLASS_SCRAMBLED;
        rd[1] = QAX_CMD_REDIRECT;
        QaxPutU32(rd + 3, ch);
        // The IP is copied as it stands, in network order, while the port is first turned into a
        // host-order number for QaxPutU16.
        memcpy(rd + 7, &m_Redirect.sin_addr.s_addr, 4);
        QaxPutU16(rd + 11, ntohs(m_Redirect.sin_port));
        hub.SendScrambled(cmd.src, rd, sizeof(rd), 1);
        Say("REDIRECT " + who + " " + std::to_string(ch) + " " + AddrText(m_Redirect));
        return;
    }
    stChannel* c = Find(ch);
    // An unknown channel answers 4. Otherwise the channel's own setting decides: 0 and 1 let the
    // login through, 2 and above are sent back as the refusal status.
    uint32_t status = !c ? 4 : c->refuse;
    memset(out, 0, sizeof(out));
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_LOGIN;
    QaxPutU32(out + 3, ch);
    if (status >= 2) {
        QaxPutU32(out + 7, status);
        hub.SendScrambled(cmd.src, out, sizeof(out), 1);
        Say("LOGINREFUSED " + who + " " + std::to_string(ch) + " " + std::to_string(status));
        return;
    }
    uint64_t key = KeyOf(cmd.src);
    // Ids belong to the address, not to the channel: the first client gets 1001 and keeps it on
    // other channels and after a logout, since no entry is removed from m_Clients. At the limit a
    // new address gets no reply, while known ones still log in.
    auto it = m_Clients.find(key);
    if (it == m_Clients.end()) {
        if (m_Clients.size() >= MAX_CLIENTS) {
            Say("FULL " + who);
            return;
        }
        it = m_Clients.emplace(key, stClient{cmd.src, m_dwNextClient++}).first;
    }
    // A login again (the reply was lost) makes the client the newest.
    c->clients[key] = stMember{++m_qwLoginSeq, GetTimeMS(), 0};
    // The member record was replaced just above, which also zeroes qwIntroducedMs, so the client's
    // next address request may introduce it again at once. The user count below already includes
    // the newcomer.
    QaxPutU32(out + 12, 1);
    QaxPutU32(out + 16, it->second.id);
    QaxPutU32(out + 24, Users(*c));
    hub.SendScrambled(cmd.src, out, sizeof(out), 1);
    Say("LOGIN " + who + " " + std::to_string(ch) + " " + std::to_string(it->second.id) + " " +
        std::to_string(Users(*c)));
}

void CSimTracker::OnKeepAlive(CSimCmdHub& hub, const stSimCmd& cmd)
{
    if (cmd.nLen != QAX_KEEPALIVE_LEN)
        return;
    const unsigned char* d = cmd.pData;
    stChannel* c = SendersChannel(cmd);
    if (!c)
        return;
    uint32_t ch = c->id;
    Say("KEEPALIVE " + AddrText(cmd.src) + " " + std::to_string(ch) + " " + std::to_string(QaxGetU32(d + 24)) + " " +
        std::to_string(QaxGetU32(d + 28)) + " " + std::to_string(d[32]) + " " + std::to_string(d[33]));
    // Silence withholds only the reply; SendersChannel has already noted the client as heard from.
    if (!c->silent)
        SendAlive(hub, cmd.src, *c, false);
}

void CSimTracker::OnLogout(const stSimCmd& cmd)
{
    if (cmd.nLen != QAX_SVR_LOGOUT_LEN)
        return;
    const unsigned char* d = cmd.pData;
    uint32_t ch = QaxGetU32(d + 3);
    stChannel* c = Find(ch);
    // No login is required: for a stranger or an unknown channel nothing is erased and the
    // statistics are still printed. The client's entry in m_Clients stays.
    if (c)
        c->clients.erase(KeyOf(cmd.src));
    Say("LOGOUT " + AddrText(cmd.src) + " " + std::to_string(ch) + " user=" + std::to_string(QaxGetU32(d + 8)) +
        " startup=" + std::to_string(d[18]) + " missed=" + std::to_string(d[19]) + " view=" + std::to_string(d[20]));
}

void CSimTracker::OnNewest(CSimCmdHub& hub, const stSimCmd& cmd)
{
    if (cmd.nLen != QAX_NEWEST_REQ_LEN)
        return;
    stChannel* c = SendersChannel(cmd);
    if (!c)
        return;
    TreeKey md5;
    memcpy(md5.md5, cmd.pData + 7, 16);
    uint32_t number = QaxGetU32(cmd.pData + 23);
    // Starting point when the client's block is not found: with 10 blocks and nFirstBlocks 3, from
    // is 7 and the last three go out. With fewer blocks than that, all of them do.
    size_t n = c->blocks.size(), from = n > (size_t)m_Opts.nFirstBlocks ? n - (size_t)m_Opts.nFirstBlocks : 0;
    // Both number and key must match. With 10 blocks, a match at index 7 sets from to 8, so two
    // newer blocks follow. A match on the newest gives from equal to n, and a reply with a count
    // of 0 is still sent.
    for (size_t i = n; i > 0; --i) {
        const stBlock& b = c->blocks[i - 1];
        if (b.number == number && QaxSameKey(b.md5, md5)) {
            from = i;
            break;
        }
    }
    // A client far behind gets the newest few: it only lists six anyway.
    if (n - from > MAX_LIST)
        from = n - MAX_LIST;
    SendNewest(hub, cmd.src, *c, from, n - from);
}

// The caller guarantees that from + count stays within c.blocks. Each entry takes 20 bytes, a
// 16-byte key and then the number, so the second one starts at QAX_NEWEST_RET_BASE + 20.
void CSimTracker::SendNewest(CSimCmdHub& hub, const sockaddr_in& to, const stChannel& c, size_t from, size_t count)
{
    std::vector<unsigned char> out(QAX_NEWEST_RET_BASE + 20 * count, 0);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_NEWEST;
    QaxPutU32(&out[3], c.id);
    QaxPutU32(&out[7], (uint32_t)count);
    std::string nums;
    for (size_t i = 0; i < count; ++i) {
        const stBlock& b = c.blocks[from + i];
        memcpy(&out[QAX_NEWEST_RET_BASE + 20 * i], b.md5.md5, 16);
        QaxPutU32(&out[QAX_NEWEST_RET_BASE + 20 * i + 16], b.number);
        nums += " " + std::to_string(b.number);
    }
    hub.SendScrambled(to, out.data(), (int)out.size(), 0);
    Say("NEWEST " + AddrText(to) + " " + std::to_string(c.id) + " " + std::to_string(count) + nums);
}

std::vector<stQaxAddr> CSimTracker::AddrList(const stChannel& c, const sockaddr_in& asker, size_t* pViewers) const
{
    // Kind is ignored on purpose: an address that is both a source and a logged-in viewer must be
    // listed once, whatever its kinds. Both sides are in network order.
    auto same = [](const stQaxAddr& a, uint32_t ip, uint16_t port) { return a.dwIP == ip && a.wPort == port; };
    const uint32_t askerIp = asker.sin_addr.s_addr;
    const uint16_t askerPort = asker.sin_port;
    std::vector<stQaxAddr> list;
    for (const stQaxAddr& a : c.sources)
        if (!same(a, askerIp, askerPort))
            list.push_back(a);
    // The test is on the channel's sources, not on list: when the asker is the only source, this
    // server is not put in its place and the list may end up empty.
    if (c.sources.empty())
        list.push_back(QaxMakeAddr(m_Opts.self.sin_addr.s_addr, m_Opts.self.sin_port, QAX_ADDR_KIND_DIRECT));
    // The other viewers, as seen from here, as sources behind NAT (kind 2:
    // the asker opens a path to each through this server); newest first,
    // as they have the fewest peers yet.
    std::vector<std::pair<uint64_t, stQaxAddr>> viewers;
    const uint64_t now = GetTimeMS();
    for (const auto& m : c.clients) {
        // The channel map holds only keys and times, so the address comes from m_Clients. A viewer
        // last heard exactly 120 s ago is still listed; one millisecond more drops it.
        auto it = m_Clients.find(m.first);
        if (it == m_Clients.end() || now - m.second.qwHeardMs > (uint64_t)PEER_QUIET_S * 1000)
            continue;
        const sockaddr_in& a = it->second.addr;
        if (a.sin_addr.s_addr == askerIp && a.sin_port == askerPort)
            continue;
        bool listed = false;
        for (const stQaxAddr& s : list)
            listed = listed || same(s, a.sin_addr.s_addr, a.sin_port);
        if (!listed)
            viewers.push_back({m.second.qwLoginSeq, QaxMakeAddr(a.sin_addr.s_addr, a.sin_port, QAX_ADDR_KIND_NAT)});
    }
    std::sort(viewers.begin(), viewers.end(),
              [](const std::pair<uint64_t, stQaxAddr>& x, const std::pair<uint64_t, stQaxAddr>& y) {
                  return x.first > y.first;
              });
    *pViewers = 0;
    // Two limits apply, the total of 141 and nListViewers: with 139 sources and 5 viewers only the
    // 2 newest viewers fit. They must stay at the end of the list, because Introduce finds them by
    // counting *pViewers back from there.
    for (size_t i = 0; i < viewers.size() && list.size() < MAX_SOURCES && (int)i < m_Opts.nListViewers;
         ++i, ++*pViewers)
        list.push_back(viewers[i].second);
    return list;
}

void CSimTracker::OnAddrReq(CSimCmdHub& hub, const stSimCmd& cmd)
{
    if (cmd.nLen != QAX_ADDR_REQ_LEN)
        return;
    stChannel* c = SendersChannel(cmd);
    if (!c)
        return;
    uint32_t ch = c->id;
    size_t viewers = 0;
    std::vector<stQaxAddr> list = AddrList(*c, cmd.src, &viewers);
    if (list.empty())
        return; // a 231 carries at least one address
    std::vector<unsigned char> out(QAX_ADDR_RET_BASE + 9 * list.size(), 0);
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_ADDR_RET;
    QaxPutU32(&out[3], ch);
    // The 20 bytes that named the block in the request go back unchanged.
    memcpy(&out[7], cmd.pData + 7, 20);
    QaxPutU32(&out[27], (uint32_t)list.size());
    std::string listed;
    for (size_t i = 0; i < list.size(); ++i) {
        // Work on a copy: only the bytes sent carry the mask. The log text is built before the
        // XOR, and Introduce needs list unmasked to send to its addresses.
        stQaxAddr a = list[i];
        listed += (i ? "," : "") + AddrText(QaxAddrToSockaddr(a.dwIP, a.wPort)) + ":" + std::to_string(a.bKind);
        a.dwIP ^= m_dwMask;
        memcpy(&out[QAX_ADDR_RET_BASE + 9 * i], &a, 9);
    }
    hub.SendScrambled(cmd.src, out.data(), (int)out.size(), 0);
    Say("ADDRS " + AddrText(cmd.src) + " " + std::to_string(ch) + " " + std::to_string(list.size()) + " viewers=" +
        std::to_string(viewers) + " list=" + listed);
    Introduce(hub, *c, cmd.src, list, viewers);
}

void CSimTracker::Introduce(CSimCmdHub& hub, stChannel& c, const sockaddr_in& asker,
                            const std::vector<stQaxAddr>& list, size_t n)
{
    // A viewer takes swaps only from a peer of its own or an address its
    // server listed, so each side of a pair must hear of the other: the
    // viewers listed to the asker are told of it (kind 2, any block). Once
    // per PEER_QUIET_S an asker, however often it asks.
    stMember& m = c.clients[KeyOf(asker)];
    uint64_t now = GetTimeMS();
    // Zero means never introduced. Having no viewers returns before the time is stamped, so an
    // asker that was alone is introduced as soon as a later request lists somebody.
    if (n == 0 || (m.qwIntroducedMs != 0 && now - m.qwIntroducedMs < (uint64_t)PEER_QUIET_S * 1000))
        return;
    m.qwIntroducedMs = now;
    unsigned char out[QAX_ADDR_RET_BASE + 9] = {};
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_ADDR_RET;
    QaxPutU32(out + 3, c.id);
    stLTsBlockInfo any = QaxAnyBlockEntry();
    memcpy(out + 7, &any, sizeof(any));
    QaxPutU32(out + 27, 1);
    stQaxAddr a = QaxMakeAddr(asker.sin_addr.s_addr, asker.sin_port, QAX_ADDR_KIND_NAT);
    a.dwIP ^= m_dwMask;
    memcpy(out + QAX_ADDR_RET_BASE, &a, 9);
    // Only the tail holds viewers: with 5 entries and n 2, indexes 3 and 4 are told and the
    // sources before them are not.
    for (size_t i = list.size() - n; i < list.size(); ++i)
        hub.SendScrambled(QaxAddrToSockaddr(list[i].dwIP, list[i].wPort), out, (int)sizeof(out), 0);
    Say("INTRO " + AddrText(asker) + " " + std::to_string(c.id) + " " + std::to_string(n));
}

void CSimTracker::OnVportReq(CSimCmdHub& hub, const stSimCmd& cmd)
{
    if (cmd.nLen != QAX_VPORT_LEN)
        return;
    uint32_t ch = QaxGetU32(cmd.pData + 3);
    stChannel* c = Find(ch);
    const stBlock* b = nullptr;
    // The loop ends at the first match, and at once when c is null. An unknown channel and a block
    // not held thus end alike, with a NOBLOCK line and no reply. The sender need not be logged in.
    for (size_t i = 0; c && i < c->blocks.size() && !b; ++i)
        if (QaxSameKey(c->blocks[i].md5, *reinterpret_cast<const TreeKey*>(cmd.pData + 7)))
            b = &c->blocks[i];
    if (!b) {
        Say("NOBLOCK " + AddrText(cmd.src) + " " + std::to_string(ch) + " " + Hex(cmd.pData + 7, 16));
        return;
    }
    unsigned char out[QAX_VPORT_LEN];
    // The reply is the request with its command byte, port and kind replaced, so the channel and
    // key are echoed as sent. With the default base of 2000, block 7 gets port 2007.
    memcpy(out, cmd.pData, sizeof(out));
    out[1] = QAX_CMD_VPORT_RET;
    uint32_t port = m_Opts.dwVportBase + b->number;
    QaxPutU32(out + 27, port);
    out[31] = QAX_ADDR_KIND_DIRECT;
    hub.SendPlain(cmd.hSocket, cmd.src, out, sizeof(out), 0);
    Say("VPORT " + AddrText(cmd.src) + " " + std::to_string(ch) + " " + std::to_string(b->number) + " " +
        std::to_string(port));
}

void CSimTracker::SendAlive(CSimCmdHub& hub, const sockaddr_in& to, const stChannel& c, bool closed)
{
    unsigned char out[QAX_KEEPALIVE_LEN] = {};
    out[0] = QAX_CMD_CLASS_SCRAMBLED;
    out[1] = QAX_CMD_KEEPALIVE_S2C;
    QaxPutU32(out + 3, c.id);
    // A close differs from an ordinary keep-alive only in these two fields. Its user count still
    // includes the members being closed, as Control clears them after sending.
    if (closed) {
        QaxPutU32(out + 7, 2);
        QaxPutU32(out + 12, 1);
    }
    QaxPutU32(out + 16, Users(c));
    hub.SendScrambled(to, out, sizeof(out), 0);
    Say(std::string(closed ? "CLOSE " : "ALIVE ") + AddrText(to) + " " + std::to_string(c.id) + " " +
        std::to_string(Users(c)));
}

// ---------------------------------------------------------------- time

void CSimTracker::ScanChannel(CSimCmdHub& hub, stChannel& c)
{
    std::vector<std::string> skipped;
    size_t added = 0;
    for (const stSimBlockFile& f : c.dir->ScanNew(&skipped)) {
        stBlock b{f.md5, c.nextNumber, f.size};
        c.nextNumber = QaxBlockNext(c.nextNumber);
        c.blocks.push_back(b);
        // One block is added per pass, so dropping one is enough to hold the limit. A dropped
        // block is no longer matched by OnNewest or OnVportReq.
        if (c.blocks.size() > MAX_BLOCKS_KEPT)
            c.blocks.erase(c.blocks.begin());
        ++added;
        Say("BLOCK " + std::to_string(c.id) + " " + std::to_string(b.number) + " " + Md5Hex(b.md5) + " " +
            std::to_string(b.size) + " " + f.name);
    }
    for (const std::string& s : skipped)
        Say("BLOCKSKIPPED " + std::to_string(c.id) + " " + s);
    // Blocks are recorded either way; without the push, clients learn of them when they ask.
    if (!added || !m_Opts.bPushBlocks)
        return;
    // One reply with all of them, in order: separate datagrams may be
    // handled out of order by the client's receive workers.
    size_t count = std::min(added, (size_t)MAX_LIST), from = c.blocks.size() - count;
    for (const auto& m : c.clients) {
        auto it = m_Clients.find(m.first);
        if (it != m_Clients.end())
            SendNewest(hub, it->second.addr, c, from, count);
    }
}

void CSimTracker::Tick(CSimCmdHub& hub)
{
    std::lock_guard<std::mutex> l(m_lock);
    uint64_t now = GetTimeMS();
    // Zero means no scan yet, so the first tick reads the directories immediately instead of
    // waiting out nScanMs.
    if (m_qwLastScanMs == 0 || now - m_qwLastScanMs >= (uint64_t)m_Opts.nScanMs) {
        m_qwLastScanMs = now;
        for (auto& kv : m_Channels)
            ScanChannel(hub, kv.second);
    }
    // This return has to come after the scan, or turning timed keep-alives off would also stop new
    // blocks from being noticed.
    if (m_Opts.nKeepAliveS <= 0)
        return;
    // Unlike the scan, the first round of keep-alives waits a full interval, counted from the
    // first tick.
    if (m_qwLastAliveMs == 0)
        m_qwLastAliveMs = now;
    if (now - m_qwLastAliveMs < (uint64_t)m_Opts.nKeepAliveS * 1000)
        return;
    m_qwLastAliveMs = now;
    for (auto& kv : m_Channels) {
        if (kv.second.silent)
            continue;
        for (const auto& m : kv.second.clients) {
            auto it = m_Clients.find(m.first);
            if (it != m_Clients.end())
                SendAlive(hub, it->second.addr, kv.second, false);
        }
    }
}

// ---------------------------------------------------------------- controls

bool CSimTracker::Control(CSimCmdHub& hub, const std::string& line)
{
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    static const std::set<std::string> verbs = {"refuse", "redirect", "close", "silent", "users", "sources"};
    // False means the verb is not one of ours. A known verb returns true even when its arguments
    // are bad; the ERROR line tells of that.
    if (!verbs.count(verb))
        return false;
    std::lock_guard<std::mutex> l(m_lock);
    if (verb == "redirect") {
        // Parsed into a local first, so a bad address leaves the redirect in force as it was.
        sockaddr_in to;
        if (a == "off") {
            m_bRedirect = false;
        } else if (ParseAddr(a, b, &to)) {
            m_bRedirect = true;
            m_Redirect = to;
        } else {
            Say("ERROR " + line);
            return true;
        }
        Say("OK " + line);
        return true;
    }
    uint32_t ch = 0;
    // All verbs from here on take a channel number first, and the channel must exist already.
    stChannel* c = ParseU32(a, &ch) ? Find(ch) : nullptr;
    if (!c) {
        Say("ERROR " + line);
        return true;
    }
    uint32_t v = 0;
    // A value that does not parse fails its branch and drops through to the final else, which
    // prints ERROR and changes nothing.
    if (verb == "refuse" && ParseU32(b, &v)) {
        c->refuse = v;
    } else if (verb == "users" && ParseU32(b, &v)) {
        c->extraUsers = v;
    } else if (verb == "silent" && (b == "on" || b == "off")) {
        c->silent = b == "on";
    } else if (verb == "close") {
        // Members are told before the map is cleared, since their keys are needed to find the
        // addresses. Afterwards they must log in again, or their requests end in NOTIN.
        for (const auto& m : c->clients) {
            auto it = m_Clients.find(m.first);
            if (it != m_Clients.end())
                SendAlive(hub, it->second.addr, *c, true);
        }
        c->clients.clear();
    } else if (verb == "sources") {
        std::vector<stQaxAddr> list;
        std::istringstream items(b);
        std::string item;
        // With "self" or no list at all the loop does not run and the sources become empty, which
        // makes AddrList offer this server. Items are split at commas only; a space would already
        // have ended b.
        while (b != "self" && std::getline(items, item, ',')) {
            stQaxAddr s;
            if (!SimParseSource(item, &s) || list.size() >= MAX_SOURCES) {
                Say("ERROR " + line);
                return true;
            }
            list.push_back(s);
        }
        // Replaced only once every item has parsed, so an error part-way keeps the old sources.
        c->sources = list;
    } else {
        Say("ERROR " + line);
        return true;
    }
    Say("OK " + line);
    return true;
}

} // namespace simlive
