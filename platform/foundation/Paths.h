#pragma once
// The application's folders, all under one root so that a test (or a second
// instance) gets a world of its own by setting another root:
//   ROOT/Documents, ROOT/Library, ROOT/Library/Caches,
//   ROOT/Library/Preferences, ROOT/tmp and the bundle ROOT/Bundle
// (the bundle may be pointed elsewhere, at resources in the source tree).
// Each folder is created when first asked for.
#include <string>

namespace fnd {

class Paths {
public:
    // Default root: $HOME/.local/share/qiro (or /tmp/qiro without a home).
    static void setRoot(const std::string& root);
    static std::string root();
    // An empty folder resets the bundle to ROOT/Bundle.
    static void setBundle(const std::string& folder);

    static std::string documents();
    static std::string library();
    static std::string caches();
    static std::string preferences();
    static std::string temporary();
    static std::string bundle();

    // mkdir -p; true when the folder exists afterwards.
    static bool makeFolders(const std::string& path);
};

} // namespace fnd
