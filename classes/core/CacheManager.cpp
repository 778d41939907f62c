#include "CacheManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppUtily.h"
#include "foundation/Device.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "net/ImageLoader.h"

namespace {

// Entry paths are built in a buffer of this size; longer ones are not counted.
constexpr size_t kPathBuffer = 1024;

std::string folderPath()
{
    return fnd::Paths::documents() + "/cache_folder/";
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool setBackupByte(const std::string& path, const char* attribute)
{
    const unsigned char one = 1;
    return !path.empty() && setxattr(path.c_str(), attribute, &one, 1, 0) == 0;
}

// Marks the new folder by the rule of the system it runs on.
void markFolder(const std::string& path)
{
    std::string version = fnd::Device::current().systemVersion();
    if (fnd::Device::compareVersions(version, "5.1") >= 0)
        CacheManager::addSkipBackupAttributeToItemAtURL_iOS5_1(path);
    else if (fnd::Device::compareVersions(version, "5.0") >= 0)
        CacheManager::addSkipBackupAttributeToItemAtURL(path);
}

long long folderSize(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return 0;
    long long total = 0;
    while (dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string entry = path;
        if (entry.empty() || entry.back() != '/')
            entry += '/';
        entry += e->d_name;
        if (entry.size() >= kPathBuffer)
            continue;
        struct stat st;
        if (lstat(entry.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            total += st.st_size;
        else if (S_ISDIR(st.st_mode))
            total += folderSize(entry) + st.st_size;
    }
    closedir(dir);
    return total;
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// Written beside the target under a name of its own, then renamed over it:
// a reader sees the old file or the new one, and two writers of one address
// leave one complete file.
bool writeAtomically(const std::string& path, const std::string& bytes)
{
    std::filesystem::path target(path);
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= (size_t)n;
    }
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmpl.c_str(), path.c_str()) == 0)
        return true;
    unlink(tmpl.c_str());
    return false;
}

} // namespace

std::string CacheManager::defaultCacheDirPath()
{
    std::string path = folderPath();
    if (!exists(path) && fnd::Paths::makeFolders(path))
        markFolder(path);
    return path;
}

std::string CacheManager::cacheFilePath(const std::string& url)
{
    if (url.empty())
        return "";
    return fnd::format("%@%@.img", defaultCacheDirPath(), fnd::md5Hex(url));
}

void CacheManager::saveImageCache(const std::string& url, const ui::Image& img)
{
    if (url.empty() || img.isNull())
        return;
    std::string data = url.find(".png") != std::string::npos ? img.pngData() : img.jpegData(1.0);
    if (data.empty())
        return;
    // A failed write only means the image is not cached.
    writeAtomically(cacheFilePath(url), data);
}

ui::Image CacheManager::cacheImageForUrl(const std::string& url)
{
    if (url.empty())
        return ui::Image();
    std::optional<std::string> bytes = readFile(cacheFilePath(url));
    return bytes ? ui::Image::fromData(*bytes) : ui::Image();
}

long long CacheManager::cacheSize()
{
    return folderSize(folderPath());
}

bool CacheManager::clearCache()
{
    std::error_code ec;
    std::filesystem::remove_all(folderPath(), ec);
    return true;
}

bool CacheManager::addSkipBackupAttributeToItemAtURL(const std::string& path)
{
    return AppUtily::addSkipBackupAttributeToItemAtURL(path);
}

bool CacheManager::addSkipBackupAttributeToItemAtURL_iOS5_1(const std::string& path)
{
    if (setBackupByte(path, kExcludedFromBackupAttribute))
        return true;
    std::string why = strerror(errno);
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty())
        name = std::filesystem::path(path).parent_path().filename().string();
    fprintf(stderr, "%s\n", fnd::format("Error excluding %@ from backup %@", name, why).c_str());
    return false;
}

std::optional<std::string> CacheManager::lookupImage(const net::ImageRequest& request)
{
    if (request.cachePolicy == kReloadIgnoringLocalCacheData ||
        request.cachePolicy == kReloadIgnoringLocalAndRemoteCacheData)
        return std::nullopt;
    if (request.url.empty())
        return std::nullopt;
    // The bytes are decoded once, off the main loop, by the image view that
    // asked; a file that is no picture is no hit, and one that does not
    // decode there is downloaded again (and replaced).
    std::optional<std::string> bytes = readFile(cacheFilePath(request.url));
    if (!bytes || !net::ImageLoader::looksLikeImage(*bytes))
        return std::nullopt;
    return bytes;
}

void CacheManager::storeImage(const net::ImageRequest& request, const std::string& bytes)
{
    // Runs where the picture was decoded, off the main loop. Bytes already
    // in the file's format for the address are kept as they came; others
    // are written in it.
    bool png = request.url.find(".png") != std::string::npos;
    bool isPng = bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
    bool isJpeg = bytes.compare(0, 3, "\xff\xd8\xff", 3) == 0;
    if (request.url.empty())
        return;
    if (png ? isPng : isJpeg)
        writeAtomically(cacheFilePath(request.url), bytes);
    else
        saveImageCache(request.url, ui::Image::fromData(bytes));
}

void CacheManager::installImageHooks(net::ImageLoader& loader)
{
    loader.setCacheHooks(&CacheManager::lookupImage, &CacheManager::storeImage);
}

void CacheManager::installImageHooks()
{
    installImageHooks(net::ImageLoader::shared());
}
