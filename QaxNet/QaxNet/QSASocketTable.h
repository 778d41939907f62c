#pragma once
// The socket-id table behind the socket-style interface, and the interface
// that the two transport sockets (ordered stream, piece exchange) offer it.
#include <netinet/in.h>

#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"

namespace QaxNet {

class QaxNetPeer;

enum {
    QSA_UTCP = 1, // ordered stream
    QSA_UMTP = 2, // piece exchange
    QSA_UCMP = 3, // control protocol, always id 0
    QSA_LIVE = 4, // live acknowledgement handler, always id 1
};

enum {
    QSA_ID_UCMP = 0,
    QSA_ID_LIVE = 1,
    QSA_ID_FIRST = 100,
    QSA_ID_LAST = 2000000,
};

// What the socket interface needs from a transport socket of kind 1 or 2.
// Each transport implements it on its socket class; the options are the
// socket-interface option numbers (QSAGetSocketOpt / QSASetSocketOpt).
class CQSATransport {
public:
    virtual ~CQSATransport() {}
    virtual int QSAKind() const = 0;
    virtual void SetSocket(long id) = 0;
    virtual int Bind(unsigned short port) = 0;
    // addr: the remote UDP endpoint; remotePort: the remote transport port.
    virtual int Connect(const sockaddr_in& addr, unsigned short remotePort, unsigned timeoutSec) = 0;
    virtual int QSAClose() = 0;
    virtual int Receive(const char* buf, int len) = 0;
    virtual int BindMD5(char* md5, unsigned value) { return 0; }
    virtual void InstallQHandle(long handle) = 0;
    virtual void UnInstallQHandle() = 0;
    // *value set and true when the option is one of this kind's; false lets
    // the interface answer with its default for the option.
    virtual bool GetOpt(int option, int* value) = 0;
    // true when the option is one of this kind's (and was applied).
    virtual bool SetOpt(int option, int value) = 0;
};

// Creates the transport socket of a kind for the peer, or null. The two
// transports hook in here (QSATransports.cpp).
CQSATransport* QSANewTransport(QaxNetPeer* peer, int kind);
// Tests only: every transport is made by fn instead (null: back to normal).
typedef CQSATransport* (*PFN_QSA_MAKE_TRANSPORT)(QaxNetPeer* peer, int kind);
void QSASetTransportMakerForTest(PFN_QSA_MAKE_TRANSPORT fn);

// The started interface's socket-id table (QSA.cpp). All answer -1 / null /
// nothing while the interface is not started.
// A new socket of the kind: its id, -1 on failure. Kinds 1 and 2 get a
// transport from QSANewTransport and are told their id (SetSocket); kind 4
// (re)creates the live handler under id 1. Kind 3 is made by the peer's
// start only.
long QSACreateSocket(int kind);
// The object under the id when it is of the kind (0 = any kind).
void* QSAGetSocket(long id, int kind);
int QSAGetSocketKind(long id);
// A transport socket that has finished removes its id with this.
void QSADeleteSocket(long id);
// Enters a transport socket made elsewhere (an accepted ordered-stream
// connection) under a new id and tells it the id; -1 on failure.
long QSAAddTransport(CQSATransport* t, int kind);

// A transport looked up by id stays alive while a call through the socket
// interface is inside it: the lookup pins it, and a transport being destroyed
// first leaves the table and then waits for its pins (QSAWaitUnpinned).
class CQSAPin {
public:
    CQSAPin() : m_p(nullptr) {}
    ~CQSAPin() { Release(); }
    CQSAPin(CQSAPin&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    CQSAPin& operator=(CQSAPin&& o) noexcept
    {
        if (this != &o) {
            Release();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    CQSAPin(const CQSAPin&) = delete;
    CQSAPin& operator=(const CQSAPin&) = delete;

    CQSATransport* get() const { return m_p; }
    CQSATransport* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator!() const { return m_p == nullptr; }

private:
    friend CQSAPin QSAPinSocket(long id, int kind);
    explicit CQSAPin(CQSATransport* t) : m_p(t) {}
    void Release();

    CQSATransport* m_p;
};

// The transport under the id, of kind 1 or 2 (0 = either), pinned; empty
// when there is none.
CQSAPin QSAPinSocket(long id, int kind);

// Called by a transport's destructor after its id has left the table: waits
// until no other thread is inside a call on it.
void QSAWaitUnpinned(CQSATransport* t);

// One entry of the id table.
struct Socket {
    void* pObj; // CQSATransport*, CUCMP* or CLiveIOMgr*, by kind
    int nType;
};

// Ids: 0 and 1 for the control protocol and the live handler, 100 up to
// 2,000,000 for transport sockets, never given twice while in the table.
class CQSASocketTable {
public:
    CQSASocketTable();
    ~CQSASocketTable();
    CQSASocketTable(const CQSASocketTable&) = delete;
    CQSASocketTable& operator=(const CQSASocketTable&) = delete;

    // The next id for a new socket, advancing the counter (kinds 3 and 4
    // advance it as well, though they sit under 0 and 1).
    long NextId();
    // false when the id is taken.
    bool Insert(long id, void* obj, int kind);
    // The entry's object when the id holds a socket of that kind (0 = any).
    void* Get(long id, int kind);
    int KindOf(long id); // 0 when absent
    // Removes the id; returns its object (null when absent).
    void* Remove(long id);
    unsigned Size();
    void Reset(long nextId); // empties the table
    void SetNextId(long nextId);
    long PeekNextId();
    SimpleMutex& Lock() { return m_lock; }

private:
    SimpleMutex m_lock;
    QaxDS::Map<long, Socket*> m_map;
    QaxDS::MemoryTSFPool<Socket> m_pool;
    long m_nNextId;
};

} // namespace QaxNet
