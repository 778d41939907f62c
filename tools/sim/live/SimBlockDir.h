#pragma once
// A channel's blocks as files in a directory: every regular file is one
// block, named on the wire by the MD5 of its bytes, in the order of the file
// names. New files are picked up as they appear. Writers should write under
// a name starting with '.' or ending in ".tmp" and rename when done.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "QaxTreeKey.h"

namespace simlive {

struct stSimBlockFile {
    std::string name;
    TreeKey md5;
    uint64_t size;
};

class CSimBlockDir {
public:
    enum { MAX_NEW_PER_SCAN = 100 };
    static const uint64_t kMaxBlockBytes = 64ull << 20;

    explicit CSimBlockDir(const std::string& dir) : m_Dir(dir) {}

    // False when the directory cannot be read.
    bool Readable() const;
    // Files not seen before, in name order (at most MAX_NEW_PER_SCAN). A file
    // that cannot be read, or is larger than kMaxBlockBytes, is skipped and
    // reported in pSkipped.
    std::vector<stSimBlockFile> ScanNew(std::vector<std::string>* pSkipped = nullptr);

    const std::string& Dir() const { return m_Dir; }

private:
    std::string m_Dir;
    std::set<std::string> m_Seen;
};

// MD5 of a whole file; false when it cannot be read or is too large.
bool SimFileMd5(const std::string& path, uint64_t maxBytes, TreeKey* pMd5, uint64_t* pSize);

} // namespace simlive
