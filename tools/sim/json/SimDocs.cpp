/*
 * Turns a request path into a file's bytes and content type. FindDocument first refuses paths by
 * their text, then resolves folder and file with realpath and compares the results, and only then
 * reads. The type comes from the resolved name, so a symbolic link is typed by its target. Nothing
 * is cached: an edited file shows at the next request.
 */
#include "SimDocs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace simjson {

namespace {

bool EndsWith(const std::string& s, const char* tail)
{
    std::string t(tail);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool IsText(const std::string& path)
{
    return EndsWith(path, ".json") || EndsWith(path, ".txt") || EndsWith(path, ".html") || EndsWith(path, ".xml") ||
           EndsWith(path, ".m3u8");
}

std::string RealPath(const std::string& p)
{
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

std::string ContentTypeFor(const std::string& path)
{
    if (EndsWith(path, ".json"))
        return "application/json; charset=utf-8";
    if (EndsWith(path, ".txt"))
        return "text/plain; charset=utf-8";
    if (EndsWith(path, ".html"))
        return "text/html; charset=utf-8";
    if (EndsWith(path, ".xml"))
        return "text/xml; charset=utf-8";
    if (EndsWith(path, ".png"))
        return "image/png";
    if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg"))
        return "image/jpeg";
    if (EndsWith(path, ".gif"))
        return "image/gif";
    if (EndsWith(path, ".m3u8"))
        return "application/vnd.apple.mpegurl";
    if (EndsWith(path, ".ts"))
        return "video/mp2t";
    return "application/octet-stream";
}

// out is written only on the way to returning 0; after -1 or -2 it still holds what the caller put
// there.
int FindDocument(const std::string& dataDir, const std::string& path, const std::string& base, stDocument* out)
{
    // The path is the client's: no "..", no hidden names, no back-slashes
    // or NULs, and the file found must still lie inside the folder.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
        path.find('\\') != std::string::npos || path.find("/.") != std::string::npos)
        return -2;
    std::string root = RealPath(dataDir);
    if (root.empty())
        return -1;
    std::string file = RealPath(root + path);
    if (file.empty() || file == root)
        return -1;
    // The added '/' keeps out siblings that share the prefix: with root /srv/data, a link
    // resolving to /srv/data2/x differs at the tenth character.
    if (file.compare(0, root.size() + 1, root + "/") != 0)
        return -2;
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return -1;
    std::stringstream ss;
    ss << in.rdbuf();
    out->body = ss.str();
    out->contentType = ContentTypeFor(file);
    if (IsText(file)) {
        const std::string mark = "{{base}}";
        // The search resumes behind the inserted address, so the loop ends even if base itself
        // held the mark.
        for (size_t at = out->body.find(mark); at != std::string::npos; at = out->body.find(mark, at + base.size()))
            out->body.replace(at, mark.size(), base);
    }
    return 0;
}

} // namespace simjson
