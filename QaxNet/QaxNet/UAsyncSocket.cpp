/*
 * Wraps the QSA socket calls in two message-loop objects, one for transport sockets and one for
 * command datagrams. Create opens an id, installs the object's message handle for it and binds it;
 * later events come back through OnMessage, which takes them apart and calls the virtual handlers.
 * The id and the closed flag are atomics, and teardown exchanges them rather than testing and then
 * setting them, so that racing calls close one id once.
 */
#include "UAsyncSocket.h"

#include "QSASocketTable.h"
#include "QaxNetPeer.h"

using namespace QaxNet;

CUAsyncSocket::CUAsyncSocket() : m_wLocalPort(0), m_lSocket(-1), m_bClosed(0), m_lEventMask(0), m_nLastResult(-1) {}

CUAsyncSocket::~CUAsyncSocket()
{
    // No event may reach the derived handlers once we are going.
    UnRegMsgMap();
    StopMsgLoop();
    Release();
    m_nLastResult = -1;
}

void CUAsyncSocket::Release()
{
    // Taking the id by exchange lets one of two racing calls do the work; the other sees -1 and
    // leaves. The handle is uninstalled even when Close has already closed the socket, because
    // Close leaves that to this method.
    long id = m_lSocket.exchange(-1);
    if (id == -1)
        return;
    if (!m_bClosed.exchange(1))
        QSA::QSACloseSocket(id);
    QSA::QSAUnInstallQHandle(id);
}

int CUAsyncSocket::Socket(int kind, long eventMask)
{
    if (m_lSocket != -1)
        return 0;
    QaxNetPeer* peer = QSA::QSAGetPeer();
    if (!peer)
        return 0;
    long id = QSACreateSocket(kind);
    if (id < 0)
        return 0;
    m_lSocket = id;
    m_lEventMask = eventMask;
    // A new id is open: a close left over from an earlier id (a failed
    // Create) must not keep this one from being closed.
    m_bClosed = 0;
    return 1;
}

int CUAsyncSocket::Create(unsigned short port, int kind, long eventMask)
{
    Release();
    if (!Socket(kind, eventMask))
        return 0;
    long id = m_lSocket;
    QSA::QSAInstallQHandle(id, GetMsgHandle());
    if (QSA::QSABind(id, port) == 0) {
        m_wLocalPort = (unsigned short)QSA::QSAGetSocketOpt(id, 2);
        m_bClosed = 0;
        return 1;
    }
    // A failed bind closes the socket but keeps the id and sets the flag, so the next Release
    // skips the close and still uninstalls the handle.
    if (!m_bClosed.exchange(1))
        QSA::QSACloseSocket(id);
    return 0;
}

void CUAsyncSocket::Close()
{
    long id = m_lSocket;
    if (id == -1 || m_bClosed.exchange(1))
        return;
    QSA::QSACloseSocket(id);
}

int CUAsyncSocket::Connect(QaxAddr& addr, unsigned timeoutSec)
{
    m_nLastResult = QSA::QSAConnect(m_lSocket, addr, timeoutSec);
    return m_nLastResult;
}

int CUAsyncSocket::Receive(const char* buf, int len)
{
    m_nLastResult = QSA::QSAReceive(m_lSocket, buf, len);
    return m_nLastResult;
}

int CUAsyncSocket::BindMD5(char* md5, unsigned value)
{
    return QSA::QSABindMD5(m_lSocket, md5, value);
}

void CUAsyncSocket::SetGetLevel(int level)
{
    if (m_lSocket != -1)
        QSA::QSASetSocketOpt(m_lSocket, 14, level);
}

void CUAsyncSocket::SetMaxSendSpeed(int speed)
{
    if (m_lSocket != -1)
        QSA::QSASetSocketOpt(m_lSocket, 16, speed);
}

int CUAsyncSocket::GetRecvSpeed()
{
    if (m_lSocket == -1)
        return 0;
    return QSA::QSAGetSocketOpt(m_lSocket, 11);
}

void CUAsyncSocket::OnMessage(unsigned msg, long wParam, long lParam)
{
    if (msg != QSA_MSG_SOCKET)
        return;
    // The low 16 bits carry the event and the bits above them the error: lParam 0x50001 gives
    // event 1 and error 5. An event that was left out of the mask is dropped here.
    long event = (lParam & 0xFFFF) & m_lEventMask;
    int err = (int)(lParam >> 16);
    switch (event) {
    case QSA_FD_READ:
        if (!m_bClosed)
            OnReceive(err);
        break;
    case QSA_FD_WRITE:
        OnSend(err);
        break;
    case QSA_FD_OOB:
        OnOutOfBandData(err);
        break;
    case QSA_FD_ACCEPT:
        OnAccept(err);
        break;
    case QSA_FD_CONNECT:
        OnConnect(err);
        break;
    case QSA_FD_CLOSE:
        // A close must name this socket's port, or it is ignored. OnClose runs before the id is
        // cleared, so the handler can still read it.
        if (wParam == (long)m_wLocalPort) {
            OnClose(err);
            m_lSocket = -1;
            m_nLastResult = -1;
            m_lEventMask = 0;
        }
        break;
    default:
        break;
    }
}

CUCmdSocket::CUCmdSocket() {}

CUCmdSocket::~CUCmdSocket()
{
    UnRegMsgMap();
    StopMsgLoop();
}

int CUCmdSocket::Create()
{
    if (QSA::QSAGetPeer())
        QSA::QSAInstallQHandle(QSA_ID_UCMP, GetMsgHandle());
    return 1;
}

int CUCmdSocket::SendTo(long handle, sockaddr_in& dest, int userType, const char* data, int len, unsigned ack)
{
    return QSA::QSASendTo(handle, dest, userType, data, len, ack);
}

int CUCmdSocket::ReceiveFrom(long& handle, sockaddr_in& src, int& userType, const char* buf, int size)
{
    return QSA::QSAReceiveFrom(handle, src, userType, buf, size);
}

void CUCmdSocket::OnMessage(unsigned msg, long wParam, long lParam)
{
    if (msg != QSA_MSG_COMMAND)
        return;
    if (lParam == 1)
        OnReceive(wParam);
    else if (lParam == 2)
        OnSend(wParam);
}
