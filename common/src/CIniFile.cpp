/*
 * Edits an INI document held as a list of text lines. A write looks for the section header, then
 * for the key below it, and rewrites that line or adds what is absent. Names are compared through
 * upper-cased copies, so case does not matter while the stored text keeps its own.
 */
#include "CIniFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

char* _strupr_s(char* text, unsigned long length)
{
    if (!text)
        return text;
    // Stops at the terminator or after length characters. The unsigned cast matters because
    // toupper is undefined for negative values other than EOF.
    for (unsigned long i = 0; i < length && text[i]; ++i)
        text[i] = (char)toupper((unsigned char)text[i]);
    return text;
}

namespace {

const unsigned kNameCmp = 129; // characters of a name that take part in a match
const unsigned kPart = 128;    // stored key and value parts
const unsigned kComment = 255;

// Upper-cased copy of at most n characters.
void UpperCopy(char* out, const char* in, unsigned n)
{
    // The terminator may land at out[n], so out needs room for n + 1 bytes.
    size_t len = strnlen(in, n);
    memcpy(out, in, len);
    out[len] = 0;
    _strupr_s(out, n);
}

} // namespace

CIniFile::CIniFile() : m_pFirst(nullptr), m_pLast(nullptr), m_pFile(nullptr) {}

CIniFile::~CIniFile()
{
    CloseIniFile();
}

void CIniFile::CloseIniFile()
{
    // The next pointer is read before its node is deleted. Afterwards the list is empty, so a
    // second call does no harm and new lines can be added.
    stIniLine* l = m_pFirst;
    while (l) {
        stIniLine* n = l->pNext;
        free(l->pText);
        delete l;
        l = n;
    }
    m_pFirst = m_pLast = nullptr;
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

void CIniFile::SetText(stIniLine* line, const char* text)
{
    // The old text goes first, so text must not point into this line. A new line has a null pText,
    // which free accepts.
    free(line->pText);
    size_t n = strlen(text);
    if (n > MAX_LINE)
        n = MAX_LINE;
    line->pText = (char*)malloc(n + 1);
    memcpy(line->pText, text, n);
    line->pText[n] = 0;
}

stIniLine* CIniFile::NewLine(int kind, const char* text)
{
    stIniLine* l = new stIniLine{kind, nullptr, nullptr, nullptr};
    SetText(l, text);
    return l;
}

void CIniFile::Append(stIniLine* line)
{
    line->pPrev = m_pLast;
    line->pNext = nullptr;
    if (m_pLast)
        m_pLast->pNext = line;
    else
        m_pFirst = line;
    m_pLast = line;
}

void CIniFile::InsertAfter(stIniLine* where, stIniLine* line)
{
    // where must be a line of this list; when it is the last one, m_pLast moves to the new line.
    line->pPrev = where;
    line->pNext = where->pNext;
    if (where->pNext)
        where->pNext->pPrev = line;
    else
        m_pLast = line;
    where->pNext = line;
}

stIniLine* CIniFile::FindSection(const char* section) const
{
    char name[kNameCmp + 1];
    UpperCopy(name, section, kNameCmp);
    // Room for the name, two brackets and the terminator.
    char wanted[kNameCmp + 3];
    snprintf(wanted, sizeof(wanted), "[%s]", name);
    for (stIniLine* l = m_pFirst; l; l = l->pNext) {
        if (l->nKind != LINE_SECTION)
            continue;
        char head[MAX_LINE + 1];
        UpperCopy(head, l->pText, MAX_LINE);
        if (strcmp(head, wanted) == 0)
            return l;
    }
    return nullptr;
}

stIniLine* CIniFile::FindKey(stIniLine* sectionLine, const char* key) const
{
    char wanted[kNameCmp + 1];
    UpperCopy(wanted, key, kNameCmp);
    // Stopping at the next header keeps an equal key of a later section from matching.
    for (stIniLine* l = sectionLine->pNext; l && l->nKind != LINE_SECTION; l = l->pNext) {
        if (l->nKind != LINE_KEY)
            continue;
        char body[MAX_LINE + 1];
        strncpy(body, l->pText, MAX_LINE);
        body[MAX_LINE] = 0;
        // The comment is cut off before the equals sign is sought, so one inside a comment does
        // not make a key.
        if (char* semi = strchr(body, ';'))
            *semi = 0;
        char* eq = strchr(body, '=');
        if (!eq)
            continue;
        *eq = 0;
        char name[kNameCmp + 1];
        UpperCopy(name, body, kNameCmp);
        if (strcmp(name, wanted) == 0)
            return l;
    }
    return nullptr;
}

void CIniFile::WriteString(const char* section, const char* key, const char* value)
{
    if (!section || !key)
        return;
    if (!value)
        value = "";
    char text[MAX_LINE * 2 + 8];

    stIniLine* sec = FindSection(section);
    if (!sec) {
        snprintf(text, sizeof(text), "[%s]", section);
        Append(NewLine(LINE_SECTION, text));
        snprintf(text, sizeof(text), "%s=%s", key, value);
        Append(NewLine(LINE_KEY, text));
        return;
    }

    stIniLine* line = FindKey(sec, key);
    if (!line) {
        snprintf(text, sizeof(text), "%s=%s", key, value);
        // New keys go directly below the header: writing a, b and c to a new section leaves them
        // in the order c, b, a.
        InsertAfter(sec, NewLine(LINE_KEY, text));
        return;
    }

    // Rewrite with the key as stored, the new value and the old comment.
    char storedKey[kPart + 1];
    const char* eq = strchr(line->pText, '=');
    // The stored spelling of the key is kept, whatever case the caller used.
    size_t klen = eq ? (size_t)(eq - line->pText) : strlen(line->pText);
    if (klen > kPart)
        klen = kPart;
    memcpy(storedKey, line->pText, klen);
    storedKey[klen] = 0;

    char val[kPart + 1];
    strncpy(val, value, kPart);
    val[kPart] = 0;

    char comment[kComment + 1] = "";
    // The comment is carried over with its semicolon: writing 8080 to "Port=80;web" gives
    // "Port=8080;web". At full length the parts take 128 + 1 + 128 + 255 characters, which fits
    // text; SetText then caps the line.
    if (const char* semi = strchr(line->pText, ';')) {
        strncpy(comment, semi, kComment);
        comment[kComment] = 0;
    }
    snprintf(text, sizeof(text), "%s=%s%s", storedKey, val, comment);
    SetText(line, text);
}

void CIniFile::WriteInt(const char* section, const char* key, int value)
{
    char v[16];
    snprintf(v, sizeof(v), "%d", value);
    WriteString(section, key, v);
}
