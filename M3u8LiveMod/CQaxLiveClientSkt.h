#pragma once
// CQaxLiveClientSkt: downloads one block of a live channel over a
// piece-exchange socket bound to the block's MD5, from every holder it is
// connected to, and serves its complete pieces to others. Each segment is
// handed to the live client as soon as it is complete and its MD5 matches
// (message 2028); the whole block is reported once (message 2029). Events go
// out through a CQaxLivePostQueue (see LivePostQueue.h for the records and
// who frees them).
#include <cstdint>
#include <memory>

#include "CQaxLiveBlockRecv.h"
#include "LivePostQueue.h"
#include "QaxLock.h"
#include "QaxTreeKey.h"
#include "UAsyncSocket.h"

class CQaxLiveClientSkt : public CUAsyncSocket {
public:
    CQaxLiveClientSkt();
    ~CQaxLiveClientSkt() override;

    // Back to a fresh connection (start not reported, nothing read).
    void Init();
    // The job's block number (kept, not used) and where events are posted.
    void SetJobInf(uint32_t blockNo, long msgHandle);
    // Binds the created socket to the block; bindValue is the channel's user
    // count. 0 on success.
    int Bind2MD5(const TreeKey& key, uint32_t channelId, unsigned bindValue);

    void OnReceive(int code) override;
    void OnClose(int err) override;

    // Stops the engine socket; the object and the block stay.
    void Release();
    int GetConnCount();
    int IsErrorDownLoad();
    // 1 when the block is to be given up: it failed its check, or it has
    // run 45 s or more while queuedJobs other blocks wait.
    int TimeOut(int queuedJobs);
    // Early posting of the first segment; firstPart: see
    // CQaxLiveBlockRecv::FastData.
    void FastData(int flag, int firstPart = 0);
    // The first early part's length as handed on (0: none).
    int GetFastFirstPart();
    int IsFastData();
    int ParsePktHdr(const unsigned char* hdr, int len);

    int GetPostTSCount();
    int GetBlockLen();
    // Events not yet handled and freed by the receiver.
    size_t GetPendingMsgs();
    // Gives up the events not yet handled (see CQaxLivePostQueue::Cancel):
    // the number of this block's segment records the receiver stored.
    int CancelEvents();
    // The queue this connection's events go out through (none before
    // SetJobInf or the first receive event).
    std::shared_ptr<CQaxLivePostQueue> GetPostQueue();

private:
    // Must be called under m_Lock.
    void Fail();
    // An event of this block could not be posted: the block fails (under
    // m_Lock).
    bool LostEvent();

    TreeKey m_Key;
    uint32_t m_dwChannelID;
    uint32_t m_dwBlockNo;
    long m_lMsgHdl;
    SimpleMutex m_Lock;
    int m_tmBegin;
    int m_iStartFlag; // -1 until the start was reported
    int m_bSktClosed;
    int m_bDownLoadError;
    CQaxLiveBlockRecv m_Recv;
    std::shared_ptr<CQaxLivePostQueue> m_pPostQ;
};
