#pragma once
// CQaxLiveData: the store between the block download and the player. Per
// channel a ring of the last 18 segments; per client (one player run) where
// it stands. Builds each client's live playlist, serves the segments it
// names, and decides when a channel becomes playable (state 200) and when an
// unwatched one is dropped (state 700). One SimpleMutex guards everything;
// operations call each other under it (the lock counts nested holds).
//
// Any host of the LAN may ask for playlists, so clients and channels are
// bounded: the oldest idle ones go first, LAN requests have a share of
// their own and never move, evict or drop what the device's own player
// uses (CLiveRequestOrigin), and channels nobody asks for are released by
// the live client's timer too, not only when a segment arrives.
#include <atomic>
#include <cstdint>
#include <vector>

#include "QaxDS.h"
#include "QaxLock.h"
#include "TSDataInf.h"

class CQaxTStoFLV;

enum {
    LIVE_RING_MAX = 18,
    LIVE_M3U8_TEXT = 4096,
    LIVE_STATE_WAIT = 404,
    LIVE_STATE_READY = 200,
    LIVE_STATE_IDLE = 700,
    LIVE_STATE_GONE = 500, // channel errors from the tracker are above it
    LIVE_CLIENTS_MAX = 64,      // clients held at once ...
    LIVE_LAN_CLIENTS_MAX = 48,  // ... of which LAN hosts' at most
    LIVE_CHANNELS_MAX = 8,      // channels held at once ...
    LIVE_LAN_CHANNELS_MAX = 4,  // ... of which only LAN hosts asked for at most
    LIVE_IDLE_RELEASE_SEC = 121,
};

// One channel.
struct TSMapNode {
    uint32_t dwChannelID;
    uint32_t dwNewestID;    // counts every stored segment; the first is 1
    uint32_t dwMaxServedID; // highest segment number served to any client
    uint32_t dwSpare;
    int tmLastActive; // creation, each segment served, each segment taken back
    int iLevel;       // what the last playlist request found: 1 relaxed, 0 urgent
    int iUseCount;    // clients on the channel
    int iFirstDelay;  // seconds to the first segment, 1..254; 0 before it
    unsigned char szSpare[16];
    QaxDS::Queue<TSDataInf*> tsQueue; // oldest first
    CQaxTStoFLV* pFlv;
    int bFlvReady;
    int tmLastAsk; // the last request that named the channel
    int bLan;      // only LAN hosts have asked for it
};

// One client.
struct ClientInf {
    uint32_t dwClientID;
    uint32_t dwChannelID;
    uint32_t dwPrevChannelID;
    uint32_t dwNewestAtM3u8; // channel's newest number at the last playlist; 0 before one with segments
    uint32_t dwLastServedID;
    uint32_t dwMaxListedID;
    int tmMedia; // the time up to which media has been delivered
    int iCounted; // 1 while this client holds one use of its channel
    int iSpare;
    int iState; // 404, 200, 500 + kind, 501-504, 700
    int tmLastAsk; // the client's last request
    int bLan;      // a LAN host's client (the device's own requests never made it theirs)
    char szM3u8[LIVE_M3U8_TEXT];
};

class CQaxLiveData {
public:
    // The special client is the configured client name's id
    // (setting live_special_client).
    CQaxLiveData();
    ~CQaxLiveData();
    CQaxLiveData(const CQaxLiveData&) = delete;
    CQaxLiveData& operator=(const CQaxLiveData&) = delete;

    // Every operation answers -1 (false, null) once the store is stopped.

    // GetClient, then GetCurM3u8. pPrev: a channel this client left and was
    // the last user of (0 when none).
    int GetM3u8Msg(uint32_t clientId, uint32_t channelId, uint32_t* pPrev, char* buf, int* pLen);
    // The client's record, registered or moved to channelId. Only valid
    // while the caller holds the store's lock (as GetM3u8Msg does).
    ClientInf* GetClient(uint32_t clientId, uint32_t channelId, uint32_t* pPrev, int* pLevel, int* pNew);
    // 0 playlist written; 1 ring empty; 100 no buffer given; -1 the channel
    // or the client vanished.
    int GetCurM3u8(uint32_t channelId, char* buf, int* pLen, int level, ClientInf* pClient, int newFlag);
    // seg.id is the channel. 0 stored; -1 no such channel, no record, or a
    // record that does not hold the bytes it points to; -2 the channel idled
    // out and was released.
    int PushTSData(const TSDataInf& seg);
    // Takes back the count newest records (those a failed block stored), so
    // that the block's retry stores them again under the same numbers. 0
    // done; -1 fewer records than asked (or no channel): nothing is taken.
    int PopTSData(uint32_t channelId, int count);
    // Finds segment number in the channel's ring. With dst (and *pLen at
    // least the segment's length) copies the bytes; with pCopy copies the
    // record, which then keeps the bytes alive until it is reset. *pLen is
    // set to the segment's length. 0 found; -1 not found.
    int GetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst, int* pLen,
                  TSDataInf* pCopy);
    int GetUsrState(uint32_t clientId, uint32_t channelId);
    // clientId 0: every client on the channel.
    bool SetUsrState(uint32_t clientId, uint32_t channelId, int state);
    // Deletes the client when it is on that channel and gives up its use:
    // 0 released (no use left); 1 still used; -1 the channel is not there.
    // A client that is not on the channel gives up nothing.
    int DelClient(uint32_t clientId, uint32_t channelId);
    // 0 released (no use left); 1 still used; -1 not found.
    int Release(uint32_t channelId);
    // The tracker gave the channel up: its ring goes, whatever its uses,
    // and every client on it reads state from now on (one step: no query
    // sees the old segments promote a client to 200 afterwards). 0 ended;
    // -1 the ring was not there (the clients' state is set all the same).
    int EndChannel(uint32_t channelId, int state);
    // The channel error (501 and above, not 700) of a client on a channel
    // that was ended and not asked for again since; 0 otherwise.
    int GetEndedState(uint32_t clientId, uint32_t channelId);
    int GetFreeTSCount(uint32_t channelId);
    int GetLevel(uint32_t channelId);
    int GetBufTime(uint32_t channelId);
    // flag 1: id is a channel, its highest served number; flag 0: id is a
    // client, its last served number; -1 when missing.
    int GetCurrentTSID(uint32_t id, int flag);
    void Stop();

    // --- FLV streams. Each stream has a converter of its own (two streams
    // of one channel feeding one converter would each get a corrupt
    // interleaving); the channel's flag says a converter made an FLV header.

    // Feeds the client's next segment into the stream's converter: 0 fed;
    // -1 none yet; else the converter's error. A client the ring has moved
    // past (its next number is older than the oldest held) goes on at the
    // oldest segment held.
    int NextTSData(uint32_t clientId, uint32_t channelId, CQaxTStoFLV* stream);
    // seg.id is the channel. 0 fed; -1 channel missing, or no FLV header
    // after the stream's first segment (the channel is dropped when no
    // stream of it ever made one); else the converter's error.
    int PushFlvStream(const TSDataInf& seg, CQaxTStoFLV* stream);
    // Reads converted bytes (*pLen: in the room, out the count; 0 before
    // the header exists). -1 with *pLen 0 when the channel is missing.
    int GetTS2FlvStream(uint32_t channelId, CQaxTStoFLV* stream, unsigned char* buf, int* pLen);
    // The client's media clock is more than 29 s ahead of now.
    bool SendTooFast(uint32_t clientId);
    // Number of the oldest segment in the channel's ring; 0 when none.
    uint32_t GetOldestTSID(uint32_t channelId);

    uint32_t GetSpecialClient() const { return m_dwSpecialClient; }

    // Releases the channels that nobody asked for, and none of whose
    // segments was served, for LIVE_IDLE_RELEASE_SEC (an FLV stream's
    // excepted); their clients read 700. The number released.
    int ReleaseIdle();
    // Channels the store let go of by itself (to make room, or idle) since
    // the last call: the caller ends their downloads.
    std::vector<uint32_t> TakeDropped();
    unsigned ClientCount();
    unsigned ChannelCount();

private:
    TSMapNode* Channel(uint32_t channelId);
    ClientInf* Client(uint32_t clientId);
    void FreeRecord(TSDataInf* t);
    void FreeChannel(TSMapNode* node);
    // Takes the channel out and frees it; its clients hold no use any more.
    void DropChannel(uint32_t channelId);
    // Drops a channel the store lets go of by itself: its clients read
    // state, the caller learns of it through TakeDropped.
    void EvictChannel(uint32_t channelId, int state);
    // Room for one more client or channel of a LAN host (lan) or of the
    // device; false when there is none to be made.
    bool MakeClientRoom(bool lan);
    bool MakeChannelRoom(bool lan);
    void RemoveClient(ClientInf* c);
    void NoteDropped(uint32_t channelId);
    void WritePlaylist(TSMapNode* node, ClientInf* client, char* buf, int* pLen);

    SimpleMutex m_Lock;
    QaxDS::Map<uint32_t, TSMapNode*> m_ChannelMap;
    QaxDS::Map<uint32_t, ClientInf*> m_ClientMap;
    QaxDS::MemoryPool<TSDataInf> m_TSPool;
    uint32_t m_dwSpecialClient;
    bool m_bSpecial;
    std::vector<uint32_t> m_Dropped;
    std::atomic<int> m_bRunning;
};
