#include "CQaxFile.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

CQaxFile::CQaxFile() : m_dwTableWord(0), m_pStream(nullptr), m_nLength(0) {}

CQaxFile::~CQaxFile()
{
    Close();
}

int CQaxFile::Open(const char* path)
{
    if (!path || strlen(path) > MAX_PATH_CHARS)
        return 0;
    Close();
    std::string p(path);
    size_t q = p.rfind('?');
    if (q != std::string::npos)
        p.resize(q);
    FILE* f = fopen(p.c_str(), "rb");
    if (!f)
        return 0;
    // A directory opens for reading too; it has no bytes to serve.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return 0;
    }
    // Reads go straight into the caller's buffer: the responder reads in
    // blocks of its own, and a second buffer would only add copies and calls.
    setvbuf(f, nullptr, _IONBF, 0);
    m_pStream = f;
    // The length, measured here once rather than by seeking to the end and
    // back.
    m_nLength = st.st_size > 0 ? (uint64_t)st.st_size : 0;
    return 1;
}

void CQaxFile::Close()
{
    if (m_pStream) {
        fclose(m_pStream);
        m_pStream = nullptr;
    }
}

int CQaxFile::Read(char* buf, int len, uint64_t /*position*/)
{
    return Read(buf, len);
}

int CQaxFile::Read(char* buf, int len)
{
    if (!m_pStream)
        return -1;
    if (!buf || len <= 0)
        return 0;
    return (int)fread(buf, 1, (size_t)len, m_pStream);
}

int CQaxFile::Write(const char* buf, int len)
{
    if (!m_pStream || !buf || len <= 0)
        return 0;
    return (int)fwrite(buf, 1, (size_t)len, m_pStream);
}

int CQaxFile::Seek(int64_t offset, int origin)
{
    if (!m_pStream)
        return 0;
    return fseeko(m_pStream, (off_t)offset, origin) == 0 ? 1 : 0;
}

uint64_t CQaxFile::GetLength()
{
    if (!m_pStream)
        return 0;
    if (m_nLength == 0) {
        off_t here = ftello(m_pStream);
        if (fseeko(m_pStream, 0, SEEK_END) == 0) {
            off_t end = ftello(m_pStream);
            m_nLength = end > 0 ? (uint64_t)end : 0;
        }
        fseeko(m_pStream, here < 0 ? 0 : here, SEEK_SET);
    }
    return m_nLength;
}

uint64_t CQaxFile::GetCurPosition()
{
    return 0;
}

int CQaxFile::IsEOF()
{
    if (!m_pStream)
        return -1;
    return feof(m_pStream) ? 1 : 0;
}

char* CQaxFile::ReadHead(int* /*pLen*/)
{
    return nullptr;
}

uint64_t CQaxFile::SeekPosition(uint64_t offset)
{
    if (m_pStream)
        fseeko(m_pStream, (off_t)offset, SEEK_SET);
    return offset;
}

CQaxFile* CQaxCommFile::GetInstance()
{
    return new CQaxCommFile();
}

int CQaxCommFile::Open(const char* path)
{
    if (!path || !*path)
        return 0;
    std::string p(path);
    size_t q = p.rfind('?');
    if (q != std::string::npos)
        p.resize(q);
    if (!p.empty() && p.back() == '/')
        p += "index.htm";
    return CQaxFile::Open(p.c_str());
}
