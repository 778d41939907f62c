#pragma once
// The file abstraction of the static-file responder: a read-only stream with
// a length measured once. CQaxCommFile adds the web conventions (query cut
// off, a directory path served by its index.htm).
#include <cstdint>
#include <cstdio>

class CQaxFile {
public:
    enum { MAX_PATH_CHARS = 255 };

    CQaxFile();
    virtual ~CQaxFile();
    CQaxFile(const CQaxFile&) = delete;
    CQaxFile& operator=(const CQaxFile&) = delete;

    // 1 opened, 0 not. The path is cut at its last '?'; only regular files
    // open.
    virtual int Open(const char* path);
    virtual void Close();
    // The position argument is not used: reads go on from the current one.
    virtual int Read(char* buf, int len, uint64_t position);
    // Bytes read, 0 at the end, -1 without a stream.
    virtual int Read(char* buf, int len);
    // Bytes written, 0 without a stream.
    virtual int Write(const char* buf, int len);
    // 1 when the seek succeeded.
    virtual int Seek(int64_t offset, int origin);
    // Measured once, then kept; 0 without a stream.
    virtual uint64_t GetLength();
    virtual uint64_t GetCurPosition();
    // End-of-file indicator; -1 without a stream.
    virtual int IsEOF();
    // Data sent ahead of the file; none here (the length is left alone).
    virtual char* ReadHead(int* pLen);
    // Seeks to offset from the start and answers offset.
    virtual uint64_t SeekPosition(uint64_t offset);

    // The word copied from the factory table's header.
    uint32_t m_dwTableWord;

protected:
    FILE* m_pStream;
    uint64_t m_nLength;
};

class CQaxCommFile : public CQaxFile {
public:
    static CQaxFile* GetInstance();
    int Open(const char* path) override;
};
