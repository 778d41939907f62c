#pragma once
// QaxNet::CQMsg: base of every active object of the engine. Any thread can
// post an object messages, send it messages synchronously and arm periodic
// timers for it; the handlers run on the four workers of one process-wide
// loop, which starts with the first object and stops with the last.
#include <atomic>

namespace QaxNet {

struct MSG_DEF;

// Message number of a timer firing: wParam the timer id, lParam the period
// in microseconds. Delivered as OnTimer, whoever posted it.
enum { QAX_MSG_TIMER = 275 };

// Bounds of the normal queue: posts beyond QAX_MSG_QUEUE_MAX are refused and
// posted messages are dropped at delivery while QAX_MSG_BACKLOG are waiting.
enum { QAX_MSG_QUEUE_MAX = 3000, QAX_MSG_BACKLOG = 2800 };

// Frees what a message carries (its wParam/lParam records) when the loop
// took the message but no handler will see it.
typedef void (*PFN_MSG_DROP)(unsigned msg, long wParam, long lParam);

class CQMsg {
public:
    CQMsg();
    virtual ~CQMsg();
    CQMsg(const CQMsg&) = delete;
    CQMsg& operator=(const CQMsg&) = delete;

    virtual void OnMessage(unsigned msg, long wParam, long lParam);
    virtual void OnTimer(unsigned id);

    // 0 queued; 1 when the loop is not running or the queue holds 3000 jobs.
    static int PostMsg(long handle, unsigned msg, long wParam, long lParam);
    int PostMsg(unsigned msg, long wParam, long lParam);
    // The same on the urgent queue, which is served before the normal one.
    static int PostUgtMsg(long handle, unsigned msg, long wParam, long lParam);
    int PostUgtMsg(unsigned msg, long wParam, long lParam);
    // 0 once the message was handled (or dropped for an unknown handle);
    // 1 when the loop is not running, the queue is full, or the loop was torn
    // down before the message could be handled. On a worker thread the
    // handler runs inline.
    static int SendMsg(long handle, unsigned msg, long wParam, long lParam);

    // 0 armed (first firing due at once); -1 when ms is 0; -11 when the loop
    // is not running. Arming an id again adds a second timer.
    static int SetTimer(long handle, unsigned id, unsigned ms);
    int SetTimer(unsigned id, unsigned ms);
    // Removes every timer of that handle with that id; always 0.
    static int KillTimer(long handle, unsigned id);
    int KillTimer(unsigned id);

    // Stops both loop threads, but only when no object is alive. The last
    // object's destruction starts that itself; this call sees it through:
    // it waits (bounded) for a teardown handed to another thread and tries
    // again a state whose threads did not stop in time.
    static void StopMsgLoop();

    // Messages that carry records the receiver frees: fn runs for every
    // message of this number that the loop accepted (a post answering 0, a
    // send answering 0) and then delivers to nobody: its object is gone, it
    // was dropped for the backlog, or the loop was torn down with it queued.
    // A send answering 1 was not taken; its sender still owns the records.
    // Message numbers name one meaning in the whole process. fn none
    // removes the entry. 0 set; -1 when the table (32 numbers) is full.
    static int SetDropHandler(unsigned msg, PFN_MSG_DROP fn);

    // The object's registration identity: unique for the process's life,
    // never reused, so a message for a destroyed object reaches nobody.
    long GetMsgHandle() const { return m_hMsg; }

    static std::atomic<MSG_DEF*> m_pDef;
    static std::atomic<int> iRefCount;

protected:
    // Unregisters the object, removes its timers and waits until no handler
    // of it runs on another thread. The base destructor does this; a derived
    // class whose handlers use its own members calls it first thing in its
    // destructor. Safe to call more than once.
    void UnRegMsgMap();

private:
    friend struct CQMsgCore;

    long m_hMsg;
    std::atomic<int> m_nInDispatch;
    std::atomic<bool> m_bRegistered;
};

} // namespace QaxNet
