/*
 * Keeps sections and keys in one flat list, where a key belongs to the nearest header above it.
 */
#pragma once
// An in-memory INI document: a doubly linked list of lines.
#include <cstdio>

char* _strupr_s(char* text, unsigned long length);

struct stIniLine {
    int nKind; // 0 unfilled, 1 section header, 2 key line
    // Owned by the line and allocated with malloc, so it is released with free, while the line
    // itself needs delete.
    char* pText;
    stIniLine* pPrev;
    stIniLine* pNext;
};

class CIniFile {
public:
    // MAX_LINE counts characters without the terminator, so buffers take one more.
    enum { LINE_NONE = 0, LINE_SECTION = 1, LINE_KEY = 2, MAX_LINE = 254 };

    CIniFile();
    ~CIniFile();
    // A copy would free the same lines twice.
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    void WriteString(const char* section, const char* key, const char* value);
    void WriteInt(const char* section, const char* key, int value);
    void CloseIniFile();

    // Null when the list is empty; the lines last until CloseIniFile or destruction.
    const stIniLine* FirstLine() const { return m_pFirst; }

private:
    stIniLine* FindSection(const char* section) const;
    stIniLine* FindKey(stIniLine* sectionLine, const char* key) const;
    stIniLine* NewLine(int kind, const char* text);
    void InsertAfter(stIniLine* where, stIniLine* line);
    void Append(stIniLine* line);
    static void SetText(stIniLine* line, const char* text);

    stIniLine* m_pFirst;
    stIniLine* m_pLast;
    FILE* m_pFile;
};
