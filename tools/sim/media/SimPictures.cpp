#include "SimPictures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimMediaMake.h"

namespace simmedia {

namespace {

namespace fs = std::filesystem;

const char* kFolders[] = {"/img/dianbo/", "/img/lanmu/"};
const char* kFont = "Noto Sans CJK SC";

struct stLook {
    int w = 320, h = 180;
    std::string color; // #rrggbb
    std::string title, subtitle;
};

bool ValidName(const std::string& name)
{
    if (name.size() < 5 || name.size() > 64 || name.compare(name.size() - 4, 4, ".jpg") != 0)
        return false;
    for (size_t i = 0; i + 4 < name.size(); i++) {
        char c = name[i];
        if (!isalnum((unsigned char)c) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// A colour of the name's own when the list gives none.
std::string ColorOf(const std::string& name)
{
    unsigned h = 2166136261u;
    for (char c : name)
        h = (h ^ (unsigned char)c) * 16777619u;
    char out[8];
    snprintf(out, sizeof out, "#%02x%02x%02x", 0x30 + (h & 0x5f), 0x30 + ((h >> 8) & 0x5f), 0x30 + ((h >> 16) & 0x5f));
    return out;
}

bool ValidColor(const std::string& c)
{
    return c.size() == 7 && c[0] == '#' && c.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

// The list's line for key ("dianbo/name.jpg"), or a look made from the name.
stLook LookOf(const std::string& listFile, const std::string& key)
{
    stLook look;
    std::string stem = key.substr(key.find('/') + 1);
    look.title = stem.substr(0, stem.size() - 4);
    look.color = ColorOf(key);
    std::ifstream in(listFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::string name, size, color, text;
        if (!(ss >> name >> size >> color) || name != key)
            continue;
        std::getline(ss >> std::ws, text);
        int w = 0, h = 0;
        if (sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 1280 && h <= 1280) {
            look.w = w;
            look.h = h;
        }
        if (ValidColor(color))
            look.color = color;
        size_t bar = text.find('|');
        if (!text.empty())
            look.title = text.substr(0, bar);
        look.subtitle = bar == std::string::npos ? "" : text.substr(bar + 1);
        break;
    }
    return look;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return (bool)out;
}

} // namespace

bool CSimPictures::Handles(const std::string& path)
{
    for (const char* f : kFolders) {
        std::string folder = f;
        if (path.compare(0, folder.size(), folder) == 0)
            return ValidName(path.substr(folder.size()));
    }
    return false;
}

bool CSimPictures::Picture(const std::string& path, std::string* jpeg, std::string* why)
{
    if (!Handles(path)) {
        *why = "not a catalogue picture";
        return false;
    }
    const std::string key = path.substr(std::string("/img/").size()); // "dianbo/name.jpg"
    const fs::path file = fs::path(m_dir) / "pictures" / key;
    std::lock_guard<std::mutex> g(m_lock);
    *jpeg = ReadFile(file.string());
    if (!jpeg->empty())
        return true;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The texts go in files beside the picture, so that no title needs the
    // filter syntax's escapes.
    const std::string tag = std::to_string(getpid());
    const std::string titleFile = key.substr(key.find('/') + 1) + "." + tag + ".title";
    const std::string subFile = key.substr(key.find('/') + 1) + "." + tag + ".sub";
    const std::string tmp = key.substr(key.find('/') + 1) + "." + tag + ".tmp.jpg";
    const std::string cwd = file.parent_path().string();
    stLook look = LookOf(m_dataDir + "/img/pictures.txt", key);
    if (!WriteText(cwd + "/" + titleFile, look.title) || !WriteText(cwd + "/" + subFile, look.subtitle)) {
        *why = "cannot write in " + cwd;
        return false;
    }
    const int unit = std::min(look.w, look.h);
    const std::string color = "0x" + look.color.substr(1);
    char source[200];
    snprintf(source, sizeof source, "gradients=s=%dx%d:c0=%s:c1=0x101018:x0=0:y0=0:x1=%d:y1=%d:d=1", look.w, look.h,
             color.c_str(), look.w, look.h);
    std::string font = std::string("font='") + kFont + "'";
    std::string filter = "drawtext=" + font + ":textfile=" + titleFile + ":fontcolor=white:fontsize=" +
                         std::to_string(unit / 5) + ":x=(w-tw)/2:y=(h-th)/2-" + std::to_string(unit / 12) +
                         ",drawtext=" + font + ":textfile=" + subFile + ":fontcolor=white@0.75:fontsize=" +
                         std::to_string(unit / 10) + ":x=(w-tw)/2:y=h/2+" + std::to_string(unit / 8) +
                         ",format=yuvj420p";
    int rc = RunFfmpeg({"-f", "lavfi", "-i", source, "-vf", filter, "-frames:v", "1", "-q:v", "4", tmp},
                       cwd + "/" + titleFile + ".err", cwd);
    fs::remove(cwd + "/" + titleFile, ec);
    fs::remove(cwd + "/" + subFile, ec);
    if (rc != 0) {
        *why = "ffmpeg could not draw " + key + " (" + cwd + "/" + titleFile + ".err)";
        fs::remove(cwd + "/" + tmp, ec);
        return false;
    }
    fs::remove(cwd + "/" + titleFile + ".err", ec);
    fs::rename(cwd + "/" + tmp, file, ec);
    if (ec) {
        *why = "cannot rename " + tmp + ": " + ec.message();
        return false;
    }
    *jpeg = ReadFile(file.string());
    if (jpeg->empty()) {
        *why = "cannot read " + file.string();
        return false;
    }
    return true;
}

} // namespace simmedia
