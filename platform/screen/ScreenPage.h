#pragma once
// The page's files (platform/screen/page), built into the program.
#include <string>
#include <string_view>

namespace ui {

struct ScreenPageFile {
    const char* path;
    const char* contentType;
    std::string_view body;
};

// "/" is "/index.html"; nullptr for any other path.
const ScreenPageFile* findScreenPageFile(const std::string& path);

} // namespace ui
