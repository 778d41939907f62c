#pragma once
// CUAsyncSocket: an engine transport socket whose events arrive as virtual
// calls on the message loop's workers. CUCmdSocket: the endpoint of command
// datagrams carried by the control protocol.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "CQMsg.h"
#include "QSA.h"

class CUAsyncSocket : public QaxNet::CQMsg {
public:
    CUAsyncSocket();
    ~CUAsyncSocket() override;

    void OnMessage(unsigned msg, long wParam, long lParam) override;

    virtual void OnReceive(int err) {}
    virtual void OnSend(int err) {}
    virtual void OnOutOfBandData(int err) {}
    virtual void OnAccept(int err) {}
    virtual void OnConnect(int err) {}
    virtual void OnClose(int err) {}

    // kind 1 (ordered stream) or 2 (piece exchange); 1 ok, 0 failed.
    int Create(unsigned short port, int kind, long eventMask);
    int Socket(int kind, long eventMask);
    void Close();
    int Connect(QaxAddr& addr, unsigned timeoutSec);
    int Receive(const char* buf, int len);
    int BindMD5(char* md5, unsigned value);
    void SetGetLevel(int level);
    void SetMaxSendSpeed(int speed);
    int GetRecvSpeed();

    long GetSocketId() const { return m_lSocket; }
    unsigned short GetLocalPort() const { return m_wLocalPort; }
    int GetLastResult() const { return m_nLastResult; }
    int IsClosed() const { return m_bClosed; }

protected:
    // Closes (unless closed), uninstalls and forgets the id.
    void Release();

    std::atomic<unsigned short> m_wLocalPort;
    std::atomic<long> m_lSocket;
    std::atomic<int> m_bClosed;
    std::atomic<long> m_lEventMask;
    std::atomic<int> m_nLastResult;
};

class CUCmdSocket : public QaxNet::CQMsg {
public:
    CUCmdSocket();
    ~CUCmdSocket() override;

    void OnMessage(unsigned msg, long wParam, long lParam) override;

    virtual void OnReceive(long handle) {}
    virtual void OnSend(long handle) {}

    // Makes this object the peer's command handler; always 1.
    int Create();
    int SendTo(long handle, sockaddr_in& dest, int userType, const char* data, int len, unsigned ack);
    int ReceiveFrom(long& handle, sockaddr_in& src, int& userType, const char* buf, int size);
};
