/*
 * Finds new block files in a directory and works out the MD5 that names each one. ScanNew lists
 * the names, sorts them and passes regular files to SimFileMd5, which reads the bytes in chunks.
 * m_Seen is kept between scans, so a name is dealt with once even if its file changes later.
 */
#include "SimBlockDir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "CQaxMd5.h"

namespace simlive {

bool SimFileMd5(const std::string& path, uint64_t maxBytes, TreeKey* pMd5, uint64_t* pSize)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    CQaxMd5 md5;
    md5.Init();
    unsigned char buf[65536];
    uint64_t total = 0;
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        total += n;
        // A file of exactly maxBytes passes; one byte more ends the read.
        if (total > maxBytes) {
            ok = false;
            break;
        }
        md5.Append(buf, (int)n);
    }
    if (ferror(f))
        ok = false;
    fclose(f);
    if (!ok)
        return false;
    // The outputs are written only on success.
    md5.Finish(pMd5->md5);
    *pSize = total;
    return true;
}

bool CSimBlockDir::Readable() const
{
    DIR* d = opendir(m_Dir.c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

std::vector<stSimBlockFile> CSimBlockDir::ScanNew(std::vector<std::string>* pSkipped)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(m_Dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.empty() || n[0] == '.' || (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0))
                continue;
            if (!m_Seen.count(n))
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<stSimBlockFile> out;
    for (const std::string& n : names) {
        // Names past the limit are not in m_Seen yet, so later scans take them: 250 good new files
        // come back as 100, 100 and 50.
        if (out.size() >= MAX_NEW_PER_SCAN)
            break;
        std::string path = m_Dir + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_Seen.insert(n);
            continue;
        }
        stSimBlockFile b;
        b.name = n;
        // Marked before hashing, so a file that fails is reported once and not tried again.
        m_Seen.insert(n);
        if (!SimFileMd5(path, kMaxBlockBytes, &b.md5, &b.size)) {
            if (pSkipped)
                pSkipped->push_back(n);
            continue;
        }
        out.push_back(b);
    }
    return out;
}

} // namespace simlive
