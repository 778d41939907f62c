#pragma once
// A fresh application root (documents, caches, preferences, bundle) for one
// test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

class TempRoot {
public:
    TempRoot()
    {
        char tmpl[] = "/tmp/qiro_platform_XXXXXX";
        const char* made = mkdtemp(tmpl);
        m_path = made ? made : "";
        fnd::Paths::setRoot(m_path);
        fnd::Paths::setBundle("");
        fnd::UserDefaults::resetStandard();
    }
    ~TempRoot()
    {
        fnd::UserDefaults::resetStandard();
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

    // Writes a file under the root (folders made as needed).
    void write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::path p = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

private:
    std::string m_path;
};
