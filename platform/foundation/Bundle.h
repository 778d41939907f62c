#pragma once
// The application's read-only resources: string tables ("zh-CN.strings",
// "English.strings"), images with their double-resolution "@2x" files, and
// the information values (version, version code) in Info.json.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Json.h"

namespace fnd {

class Bundle {
public:
    // The application's bundle: the folder Paths::bundle() names at each use.
    static Bundle& main();
    explicit Bundle(std::string folder);
    ~Bundle();

    std::string resourcePath() const;
    // The file's path when it exists, else "".
    std::string pathFor(const std::string& name) const;

    // The text for key in the table TABLE.strings ("key" = "text"; lines).
    // A key the table lacks (or a missing table) gives value when it is not
    // empty, else the key itself.
    std::string localizedString(const std::string& key, const std::string& value, const std::string& table) const;

    struct ImageFile {
        std::string path;
        double scale = 1;
    };
    // name "a/b.png": on a scale-2 screen "a/b@2x.png" when it exists (with
    // scale 2), else "a/b.png"; nullopt when neither exists.
    std::optional<ImageFile> image(const std::string& name, double screenScale) const;

    // A value of Info.json ("CFBundleVersion", "versionCode"); null when absent.
    Json info(const std::string& key) const;

    // Drops the tables and information read so far.
    void reload();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Reads a string table's text. Entries before a syntax error are kept.
std::map<std::string, std::string> parseStringsTable(const std::string& text);

} // namespace fnd
