#include "services/CredentialStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

#include "foundation/Paths.h"

namespace svc {

namespace {

constexpr const char* kDateKey = "$date";
// A credentials file larger than this is not ours.
constexpr off_t kMaxFileBytes = 4 << 20;

std::string folderOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

// The folder exists and only the user may enter it.
bool privateFolder(const std::string& folder)
{
    if (!fnd::Paths::makeFolders(folder))
        return false;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

fnd::Json readFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fnd::Json::object();
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        // A file others could read is closed to them before anything else.
        if ((st.st_mode & 077) != 0)
            fchmod(fd, 0600);
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            bytes.append(buf, (size_t)n);
    }
    close(fd);
    auto doc = fnd::Json::parse(bytes);
    if (!doc || !doc->isObject())
        return fnd::Json::object();
    return *doc;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Whether name is one of the store's temporaries of file: "<file>." and
// the six letters or digits mkstemp put there.
bool isTemporaryOf(const std::string& name, const std::string& fileName)
{
    if (name.size() != fileName.size() + 7 || name.compare(0, fileName.size(), fileName) != 0 ||
        name[fileName.size()] != '.')
        return false;
    for (size_t i = fileName.size() + 1; i < name.size(); ++i)
        if (!isalnum((unsigned char)name[i]))
            return false;
    return true;
}

// Removes the temporaries a process killed between writing and renaming
// left behind: each holds a full copy of the records.
void removeStaleTemporaries(const std::string& path)
{
    std::string folder = folderOf(path);
    std::string fileName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir))
        if (isTemporaryOf(e->d_name, fileName))
            stale.push_back(e->d_name);
    for (const std::string& name : stale)
        unlinkat(dirfd(dir), name.c_str(), 0);
    closedir(dir);
}

// Held while a temporary exists or the stale ones are swept, so that one
// store's sweep never takes another's file on its way to being renamed.
std::mutex g_fileLock;

bool writeFile(const std::string& path, const std::string& bytes)
{
    if (!privateFolder(folderOf(path)))
        return false;
    std::lock_guard<std::mutex> g(g_fileLock);
    removeStaleTemporaries(path);
    std::string tmp = path + ".XXXXXX";
    // mkstemp opens with O_EXCL and mode 0600: nobody else can have it open.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

std::mutex g_sharedLock;
std::unique_ptr<CredentialStore> g_shared;

} // namespace

struct CredentialStore::Impl {
    std::string file;
    mutable std::mutex lock;
    fnd::Json records = fnd::Json::object();
    bool dirty = false;

    bool save()
    {
        if (writeFile(file, records.dump())) {
            dirty = false;
            return true;
        }
        dirty = true;
        return false;
    }
};

CredentialStore& CredentialStore::shared()
{
    std::lock_guard<std::mutex> g(g_sharedLock);
    if (!g_shared)
        g_shared = std::make_unique<CredentialStore>(fnd::Paths::library() + "/Credentials/credentials.json");
    return *g_shared;
}

void CredentialStore::resetShared()
{
    std::lock_guard<std::mutex> g(g_sharedLock);
    g_shared.reset();
}

CredentialStore::CredentialStore(std::string file) : m_impl(std::make_unique<Impl>())
{
    m_impl->file = std::move(file);
    m_impl->records = readFile(m_impl->file);
    std::lock_guard<std::mutex> g(g_fileLock);
    removeStaleTemporaries(m_impl->file);
}

CredentialStore::~CredentialStore() = default;

fnd::Json CredentialStore::get(const std::string& name) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    const fnd::Json& r = m_impl->records[name];
    return r.isObject() ? r : fnd::Json();
}

bool CredentialStore::put(const std::string& name, const fnd::Json& record)
{
    if (!record.isObject())
        return false;
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->records.set(name, record);
    return m_impl->save();
}

bool CredentialStore::remove(const std::string& name)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (!m_impl->records.remove(name))
        return false;
    return m_impl->save();
}

bool CredentialStore::flush()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->save();
}

const std::string& CredentialStore::file() const
{
    return m_impl->file;
}

fnd::Json CredentialStore::dateValue(fnd::Date d)
{
    return fnd::Json::object().set(kDateKey, d.seconds);
}

std::optional<fnd::Date> CredentialStore::dateOf(const fnd::Json& value)
{
    if (!value.isObject() || value.size() != 1 || !value[kDateKey].isNumber())
        return std::nullopt;
    return fnd::Date{value[kDateKey].doubleValue()};
}

} // namespace svc
