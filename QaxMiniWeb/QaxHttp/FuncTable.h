#pragma once
// The file-factory table handed to the server: a header whose first word
// goes into every file object made, then entries of a factory and the
// extension text it serves, ended by an entry without a factory.
#include <cstdint>

class CQaxFile;

typedef CQaxFile* (*PFN_QAXFILE_FACTORY)();

struct stFuncEntry {
    PFN_QAXFILE_FACTORY pfnCreate; // none ends the table
    char szExt[16];
};

struct FuncTable {
    enum { MAX_ENTRIES = 8 };
    uint32_t adwHead[5];
    stFuncEntry aEntry[MAX_ENTRIES]; // the last slot never counts as an entry
};
