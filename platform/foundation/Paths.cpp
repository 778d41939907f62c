/*
 * Hands out the application's folders from one root, held in a mutex-guarded state made on first
 * use. The folder getters go through under, which joins root and subfolder and creates the result.
 * setRoot affects later calls only; paths already handed out stay as they were.
 */
#include "foundation/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fnd {

namespace {

// Background work (an image written to the disk cache, say) may still ask
// for a folder while the process exits: the state is never destroyed.
struct stPathsState {
    std::mutex lock;
    std::string root;
    std::string bundle;
};

stPathsState& state()
{
    static stPathsState* s = new stPathsState();
    return *s;
}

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
    stPathsState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    st.root = root;
    // "/data//" becomes "/data", while "/" keeps its one slash.
    while (st.root.size() > 1 && st.root.back() == '/')
        st.root.pop_back();
}

std::string Paths::root()
{
    stPathsState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    // An empty root takes the default here and keeps it until setRoot changes it.
    if (st.root.empty())
        st.root = defaultRoot();
    return st.root;
}

void Paths::setBundle(const std::string& folder)
{
    stPathsState& st = state();
    std::lock_guard<std::mutex> g(st.lock);
    st.bundle = folder;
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
        stPathsState& st = state();
        std::lock_guard<std::mutex> g(st.lock);
        if (!st.bundle.empty())
            return st.bundle;
    }
    // under calls root, which takes the same non-recursive mutex, so the block above must release
    // it first.
    return under("Bundle");
}

bool Paths::makeFolders(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the folder itself is
    // tested; a plain file there gives false.
    return std::filesystem::is_directory(path, ec);
}

} // namespace fnd
