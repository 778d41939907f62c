#pragma once
// Content types of the static files, by extension (case matters).

enum { QAX_MIME_ROWS = 79 };

struct stQaxMimeRow {
    char szExt[8];
    char szType[32];
};

extern const stQaxMimeRow g_QaxMimeTable[QAX_MIME_ROWS];

// The type of the first row whose extension equals ext exactly; none when no
// row does.
const char* QaxMimeLookup(const char* ext);
