#pragma once
// CQaxP2PLiveClient: the live module's client. Toward the player it starts
// channels, answers their state and stops them; toward the tracker client it
// takes new blocks (3025), their holders (3026) and channel errors (3028);
// toward the data connections it takes their events (2028, 2029, 2034) and
// pushes checked segments into the store. Per channel a CQaxOneP2PChannel
// downloads the blocks, driven by a 100-ms timer.
//
// Lock order: client lock, then channel-error lock, then channel-map lock,
// then a channel's locks, then the store's; the tracker client's lock may be
// taken under any of them. The handler of 3025 takes none of them (the
// tracker client sends it while holding its own lock): new blocks wait in an
// inbox until the next handler that holds the channel-map lock moves them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CQMsg.h"
#include "LiveM3u8Reply.h"
#include "QaxDS.h"
#include "QaxLiveCmdClient.h"
#include "QaxLock.h"
#include "QaxTreeKey.h"
#include "TSDataInf.h"

class CQaxLiveData;
class CQaxSocket;
class CQaxLiveJob;
class CQaxOneP2PChannel;
struct stLiveNewBlockMsg;
struct stChannelBlockAddr;
namespace QAX_MAR_CMD_SOCKET {
class CQaxCMDSocket;
}

enum {
    LIVE_TIMER_SCHEDULE = 2032,
    LIVE_TIMER_PERIOD_MS = 100,
    LIVE_CHECK_EVERY_SEC = 2, // state checks run once more than this has passed
    LIVE_CMD_MAX_TEXT = 2048,
    LIVE_VALUE_SIZE = 128,
    LIVE_VER_SIZE = 32,
    LIVE_ERR_RECORDS_MAX = 64, // channel errors waiting to be answered
};

// Status codes of the command language.
enum {
    LIVE_ST_OK = 200,
    LIVE_ST_NO_CLIENT = 302,
    LIVE_ST_NO_CHANNEL = 303,
    LIVE_ST_TOO_LONG = 304,
    LIVE_ST_WAIT = 404,
    LIVE_ST_STOP_NO_CHANNEL = 405,
    LIVE_ST_STOP_FAILED = 406,
    LIVE_ST_GS_REFUSED = 407,
    LIVE_ST_CHANNEL_GONE = 500,
    LIVE_ST_AREA = 501,
    LIVE_ST_IDLE = 700,
    LIVE_ST_NOT_COMMAND = -900,
};

// A channel error waiting to be answered once to the next playlist request.
struct RetStateMapNode {
    int32_t iKind; // 2 for tracker errors
    int32_t iCode;
};

// The user event callback (module input of type 2).
typedef void (*PFN_LIVE_USER_EVENT)(long context);
struct stCallParam {
    long lSpare;
    long lContext;
    PFN_LIVE_USER_EVENT pfnCallBack;
    char* pBuf;
    int iBufSize; // at least 32
};

class CQaxP2PLiveClient : public QaxNet::CQMsg, public CQaxLiveDataSrc {
public:
    // makeTracker makes the tracker client of the command socket (none: the
    // live client's calls into the tracker side go nowhere).
    explicit CQaxP2PLiveClient(QAX_MAR_CMD_SOCKET::PFN_MAKE_LIVE_CLIENT makeTracker = nullptr);
    ~CQaxP2PLiveClient() override;

    void OnMessage(unsigned msg, long wParam, long lParam) override;
    void OnTimer(unsigned id) override;

    // --- start and stop -------------------------------------------------------
    // Once: the command socket takes command datagrams, the tracker client
    // gets the command server, the scheduling timer starts. 0; 1 when
    // started already.
    int StartUp(const char* host, unsigned port);
    // Stops the timer and drops every channel's download.
    void Stop();
    int IsRunning() const { return m_bRunning.load(); }

    // --- scheduling -------------------------------------------------------------
    // One pass over the channels (the timer's work).
    void DoBlock();
    // The channel's download, made when missing. Under the channel-map lock.
    CQaxOneP2PChannel* AddOneChannel(uint32_t channelId);
    // Ends a channel's download and tells the tracker client to leave it;
    // 1 when there was a download.
    int DelChannelJob(uint32_t channelId);
    // Stores a segment; a channel that idled out is ended.
    int LivePushTSData(const TSDataInf& seg);

    // --- commands ---------------------------------------------------------------
    // The text after "GetBufferState:"; a status code.
    int GetBufferState(const char* text, int len);
    // 0 released, 1 still used by others, -1 not found (see CQaxLiveData::DelClient).
    int StopChannel(uint32_t clientId, uint32_t channelId);
    int LiveGetM3u8Msg(uint32_t clientId, uint32_t channelId, char* buf, int* pLen) override;
    int LiveGetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst,
                      int* pLen) override;
    int LiveGetTSRecord(uint32_t clientId, uint32_t channelId, uint32_t number, TSDataInf* pRec) override;
    // Streams the channel as FLV to the socket until the player goes, the
    // channel leaves state 200 or the module stops. 0 after streaming; -1
    // without a socket or when the reply header did not go out.
    int LiveGetFLVStream(uint32_t clientId, uint32_t channelId, CQaxSocket* socket);
    // Copies the callback when its buffer is set and holds at least 32 bytes.
    void SetCallBakInf(const stCallParam* p);
    // Writes code into the registered buffer and calls the callback.
    void CallEvtoUsr(int code);
    // "SetGSInfor:" and what follows, for the report beacon: 1 taken.
    int SetGsInfoStr(const char* text, int len);
    // Reads the player's version from the first "Ver=" value once (0 when
    // the first command that looks has none).
    static void ReadCliVer(const char* text);

    // --- for the tests ------------------------------------------------------------
    int GetChannelCount();
    // Runs fn under the channel-map lock with the channel's download (or
    // none), after moving waiting new blocks in.
    template <class F>
    void WithChannel(uint32_t channelId, F fn)
    {
        CQaxAutoLock lk(m_ChannelLock);
        DrainInbox();
        fn(m_ChannelMap.Has(channelId) ? m_ChannelMap.Get(channelId) : nullptr);
    }

    // Process-wide, made by the first live client and deleted with it.
    static CQaxLiveData* m_pTServer;
    static QAX_MAR_CMD_SOCKET::CQaxCMDSocket* m_pCmdSkt;
    static std::atomic<int> m_iCliVer;

private:
    void OnNewBlock(stLiveNewBlockMsg* rec);
    // Moves new blocks from the inbox into their channels. Under the
    // channel-map lock.
    void DrainInbox();
    void FreeInbox();
    void OnBlockAddr(const stChannelBlockAddr& rec);
    // Under the channel-map lock: the channel whose running connection sent
    // this event (still running and not given up), or none.
    CQaxOneP2PChannel* SenderChannel(uint32_t channelId, unsigned msg, long wParam, long lParam);
    void OnBlockDone(uint32_t channelId, long wParam, long lParam);
    void OnChannelError(int kind, uint32_t channelId);
    void OnBlockStart(long wParam);
    void OnTSData(long lParam);
    // Under the channel-error lock: a record answered once to the next
    // playlist request of the channel.
    void NoteChannelError(uint32_t channelId, int code);
    // Ends the downloads of the channels the store let go of by itself.
    void EndDroppedChannels();
    QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* Tracker();

    SimpleMutex m_ChannelLock;
    QaxDS::Map<uint32_t, CQaxOneP2PChannel*> m_ChannelMap;
    std::atomic<int> m_bRunning;
    std::atomic<int> m_bTimerFree; // 1 when the timer handler may run
    int m_tmLastCheck;
    std::atomic<int> m_bReportDelay; // the next first-segment delay is to be reported

    SimpleMutex m_ErrLock;
    QaxDS::Map<uint32_t, RetStateMapNode> m_ErrMap;
    SimpleMutex m_ClientLock;
    SimpleMutex m_CallLock;
    stCallParam m_Call;
    int m_bHasCall;

    std::mutex m_InboxLock;
    std::vector<CQaxLiveJob*> m_Inbox;
    bool m_bOwnStatics;
};
