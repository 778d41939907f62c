#pragma once
// Static-file responder of one connection: opens the file named by the
// request target under the web root, writes a 200 or 206 header and streams
// the file (everything from a range start to the end).
#include <cstdint>

#include "QaxRunFlag.h"

class CQaxSocket;
class CQaxFile;
struct FuncTable;

class CQaxHttProcess {
public:
    enum { HEADER_BUF = 4096, READ_CHUNK = 4096 };
    // Process answers: 0 failed (the caller sends the 404 reply), 1 sent.
    enum { PROCESS_FAILED = 0, PROCESS_SENT = 1 };

    CQaxHttProcess();
    ~CQaxHttProcess();
    CQaxHttProcess(const CQaxHttProcess&) = delete;
    CQaxHttProcess& operator=(const CQaxHttProcess&) = delete;

    // Opens the target's file; 1 opened, 0 not (refused or missing).
    int Init(const char* target, CQaxSocket* socket);
    // The content type for the target's extension (default text/html).
    static const char* GetConType(const char* target);
    // Sends header and file from start on. A start at or past the end is
    // answered 416 here.
    int Process(const QaxRunFlag& running, uint64_t start, const char* target);
    // Sends head (when given) whole, then the file through buf.
    int SendDatas(const QaxRunFlag& running, char* buf, const char* head, int headLen);
    void SetAlloc(const FuncTable* table) { m_pTable = table; }

private:
    CQaxFile* MakeFile(const char* target);
    int SendRangeNotSatisfiable(uint64_t length);

    CQaxFile* m_pFile;
    CQaxSocket* m_pSocket;
    const FuncTable* m_pTable;
    // File bytes the reply's header announced and that are still to go;
    // no bound when the file is sent without one.
    uint64_t m_nToSend;
};
