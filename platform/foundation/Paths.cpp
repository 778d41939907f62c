#include "foundation/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fnd {

namespace {

std::mutex g_lock;
std::string g_root;
std::string g_bundle;

std::string defaultRoot()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/share/qiro";
    return "/tmp/qiro";
}

std::string under(const char* sub)
{
    std::string p = Paths::root() + "/" + sub;
    Paths::makeFolders(p);
    return p;
}

} // namespace

void Paths::setRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_root = root;
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
}

std::string Paths::root()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_root.empty())
        g_root = defaultRoot();
    return g_root;
}

void Paths::setBundle(const std::string& folder)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_bundle = folder;
}

std::string Paths::documents()
{
    return under("Documents");
}

std::string Paths::library()
{
    return under("Library");
}

std::string Paths::caches()
{
    return under("Library/Caches");
}

std::string Paths::preferences()
{
    return under("Library/Preferences");
}

std::string Paths::temporary()
{
    return under("tmp");
}

std::string Paths::bundle()
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_bundle.empty())
            return g_bundle;
    }
    return under("Bundle");
}

bool Paths::makeFolders(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

} // namespace fnd
