/*
 * Draws missing catalogue pictures with ffmpeg and keeps them on disk, where later requests find
 * them. Picture checks the path with Handles, looks for the file, and otherwise picks a look (from
 * the list, the namer or the name itself) and hands a batch to Draw. Threads share m_drawing under
 * m_lock: a key in it belongs to the thread that put it there, and others wanting that picture
 * wait on m_drawn. The drawing itself runs without the lock. SetNamer takes no lock, so it belongs
 * before the first Picture call.
 */
#include "SimPictures.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "SimMediaMake.h"

namespace simmedia {

namespace {

namespace fs = std::filesystem;

const char* kFolders[] = {"/img/dianbo/", "/img/lanmu/", "/img/poster/"};
const char* kFont = "Noto Sans CJK SC";

// The stem allows no dot, slash or quote, because the name becomes a file name and also goes
// unescaped into ffmpeg's filter graph. Five characters are the least: one and ".jpg".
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
    // An FNV-1a hash, so that a name gets the same colour in every run.
    unsigned h = 2166136261u;
    for (char c : name)
        h = (h ^ (unsigned char)c) * 16777619u;
    char out[8];
    // Each channel lies between 0x30 and 0x30 + 0x5f = 0x8f, so it takes two hex digits and the
    // text with its end fills the 8 bytes exactly.
    snprintf(out, sizeof out, "#%02x%02x%02x", 0x30 + (h & 0x5f), 0x30 + ((h >> 8) & 0x5f), 0x30 + ((h >> 16) & 0x5f));
    return out;
}

bool ValidColor(const std::string& c)
{
    return c.size() == 7 && c[0] == '#' && c.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
}

// The list's pictures in its order, each with its look.
std::vector<std::pair<std::string, stLook>> ReadList(const std::string& listFile)
{
    std::vector<std::pair<std::string, stLook>> out;
    std::ifstream in(listFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        std::string name, size, color, text;
        if (!(ss >> name >> size >> color))
            continue;
        // Takes the rest of the line, spaces included. A line that ends after the colour leaves
        // text empty, and the title stays the one from the name.
        std::getline(ss >> std::ws, text);
        stLook look;
        look.title = name.substr(name.find('/') + 1);
        look.title = look.title.substr(0, look.title.size() > 4 ? look.title.size() - 4 : 0);
        look.color = ValidColor(color) ? color : ColorOf(name);
        int w = 0, h = 0;
        // A malformed size, or a side outside 16 to 1280, leaves stLook's 320x180 and still keeps
        // the picture.
        if (sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 1280 && h <= 1280) {
            look.w = w;
            look.h = h;
        }
        size_t bar = text.find('|');
        if (!text.empty())
            look.title = text.substr(0, bar);
        look.subtitle = bar == std::string::npos ? "" : text.substr(bar + 1);
        out.emplace_back(name, look);
    }
    return out;
}

// A look for a name the list lacks: the namer's texts, or the name.
stLook UnlistedLook(const std::string& key, const CSimPictures::Namer& namer)
{
    stLook look;
    std::string stem = key.substr(key.find('/') + 1);
    look.title = stem.substr(0, stem.size() - 4);
    look.color = ColorOf(key);
    std::string title, second;
    // Picture calls this with m_lock held, so a namer that called Picture on the same object would
    // deadlock. An empty title counts as no answer, and the second line is then dropped too.
    if (namer && namer(key, &title, &second) && !title.empty()) {
        look.title = title;
        look.subtitle = second;
    }
    return look;
}

// A font size at most size that fits text in width: ASCII about 0.6 of the
// size wide, any other character (CJK) the whole size.
int FittingSize(const std::string& text, int width, int size)
{
    // Counts UTF-8 characters by their first byte; continuation bytes (0x80 to 0xbf) add nothing.
    // Ten CJK characters at size 60 would need 600 pixels, so a width of 270 brings the size down
    // to 27.
    double ems = 0;
    for (unsigned char c : text)
        if (c < 0x80)
            ems += 0.6;
        else if (c >= 0xc0)
            ems += 1.0;
    if (ems > 0 && size * ems > width)
        size = (int)(width / ems);
    // The floor of 10 wins over the width, so a very long text can still run past it.
    return std::max(size, 10);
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
    const std::string folder = key.substr(0, key.find('/') + 1);
    const fs::path pictures = fs::path(m_dir) / "pictures";
    std::vector<stBatchItem> batch;
    {
        std::unique_lock<std::mutex> g(m_lock);
        // Waits while another thread draws this very picture. If that thread succeeded, the read
        // below finds the file; if it failed, this thread tries for itself.
        m_drawn.wait(g, [&] { return m_drawing.count(key) == 0; });
        *jpeg = ReadFile((pictures / key).string());
        if (!jpeg->empty())
            return true;
        const auto list = ReadList(m_dataDir + "/img/pictures.txt");
        // Its neighbours in the list come with it: a list of items asks for
        // them next, and one ffmpeg run draws many about as fast as one.
        auto at = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
        stLook look = at == list.end() ? UnlistedLook(key, m_namer) : at->second;
        // The picture asked for goes first: the retry below keeps just entry 0, and Draw names its
        // error file after it.
        batch.push_back({key, look});
        for (auto n = at == list.end() ? list.end() : at + 1; n != list.end() && batch.size() < kBatch; ++n)
            if (n->first.compare(0, folder.size(), folder) == 0 && Handles("/img/" + n->first) &&
                m_drawing.count(n->first) == 0 && !fs::exists(pictures / n->first))
                batch.push_back({n->first, n->second});
        // Marked under the same lock as the checks above, so that no two threads take the same
        // key.
        for (const stBatchItem& b : batch)
            m_drawing.insert(b.key);
    }
    bool ok = Draw(pictures / folder, batch, why);
    if (!ok && batch.size() > 1) {
        // One bad neighbour spoils no other picture.
        std::lock_guard<std::mutex> g(m_lock);
        // Entry 0 stays marked, since it is about to be drawn again; the neighbours are given up
        // and can be drawn on a later request.
        for (size_t i = 1; i < batch.size(); i++)
            m_drawing.erase(batch[i].key);
        batch.resize(1);
        ok = Draw(pictures / folder, batch, why);
    }
    {
        // Runs after failure as well: a key left in the set would make later requests for it wait
        // forever.
        std::lock_guard<std::mutex> g(m_lock);
        for (const stBatchItem& b : batch)
            m_drawing.erase(b.key);
    }
    // Waiters for different keys share one condition variable, so all must wake and check their
    // own.
    m_drawn.notify_all();
    if (!ok)
        return false;
    *jpeg = ReadFile((pictures / key).string());
    if (jpeg->empty()) {
        *why = "cannot read " + (pictures / key).string();
        return false;
    }
    return true;
}

bool CSimPictures::Draw(const fs::path& dir, const std::vector<stBatchItem>& batch, std::string* why)
{
    // The result is not looked at here: without the folder, the first WriteText fails and reports
    // it.
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string cwd = dir.string();
    // An empty why means success further down, so an earlier attempt's message must go first.
    why->clear();
    // The texts go in files beside the pictures, so that no title needs the
    // filter syntax's escapes.
    const std::string tag = "." + std::to_string(getpid());
    // One thread each: for pictures this small ffmpeg's threads cost more
    // than they save.
    std::vector<std::string> args = {"-filter_complex_threads", "1"}, made;
    std::string graph;
    for (size_t i = 0; i < batch.size(); i++) {
        const stLook& look = batch[i].look;
        const std::string stem = batch[i].key.substr(batch[i].key.find('/') + 1);
        const std::string titleFile = stem + tag + ".title", subFile = stem + tag + ".sub";
        // Listed before they are written, so that the clean-up also removes what a failed write
        // left.
        made.push_back(titleFile);
        made.push_back(subFile);
        if (!WriteText(cwd + "/" + titleFile, look.title) || !WriteText(cwd + "/" + subFile, look.subtitle)) {
            *why = "cannot write in " + cwd;
            break;
        }
        // Text scales with the shorter side. A 300x400 picture has unit 300 and room 270, so its
        // title is at most 60 high and its second line at most 30.
        const int unit = std::min(look.w, look.h);
        const int room = look.w * 9 / 10;
        const std::string color = "0x" + look.color.substr(1);
        char source[200];
        // The gradient runs from the picture's colour at the top left to near black at the bottom
        // right; one second at one frame a second is a single frame.
        snprintf(source, sizeof source, "gradients=s=%dx%d:c0=%s:c1=0x101018:x0=0:y0=0:x1=%d:y1=%d:d=1:r=1",
                 look.w, look.h, color.c_str(), look.w, look.h);
        const std::string font = std::string("font='") + kFont + "'";
        args.insert(args.end(), {"-f", "lavfi", "-i", source});
        // One chain per picture, from input i to the label [oi] that the output arguments map.
        // File names are bare because ffmpeg runs in this folder.
        graph += (i ? ";[" : "[") + std::to_string(i) + ":v]drawtext=" + font + ":textfile=" + titleFile +
                 ":fontcolor=white:fontsize=" + std::to_string(FittingSize(look.title, room, unit / 5)) +
                 ":x=(w-tw)/2:y=(h-th)/2-" + std::to_string(unit / 12) + ",drawtext=" + font + ":textfile=" +
                 subFile + ":fontcolor=white@0.75:fontsize=" +
                 std::to_string(FittingSize(look.subtitle, room, unit / 10)) + ":x=(w-tw)/2:y=h/2+" +
                 std::to_string(unit / 8) + ",format=yuvj420p[o" + std::to_string(i) + "]";
    }
    bool ok = why->empty();
    const std::string errFile = cwd + "/" + batch[0].key.substr(batch[0].key.find('/') + 1) + tag + ".err";
    if (ok) {
        args.insert(args.end(), {"-filter_complex", graph});
        for (size_t i = 0; i < batch.size(); i++) {
            // Written under a temporary name and renamed when complete, as Picture takes any
            // non-empty file under the final name for a finished picture. The ending stays .jpg
            // because ffmpeg picks the format by it.
            const std::string tmp = batch[i].key.substr(batch[i].key.find('/') + 1) + tag + ".tmp.jpg";
            made.push_back(tmp);
            args.insert(args.end(),
                        {"-map", "[o" + std::to_string(i) + "]", "-frames:v", "1", "-q:v", "4", "-threads", "1", tmp});
        }
        ok = RunFfmpeg(args, errFile, cwd) == 0;
        if (!ok)
            *why = "ffmpeg could not draw " + batch[0].key + " (" + errFile + ")";
        for (size_t i = 0; ok && i < batch.size(); i++) {
            const std::string stem = batch[i].key.substr(batch[i].key.find('/') + 1);
            fs::rename(cwd + "/" + stem + tag + ".tmp.jpg", dir / stem, ec);
            if (ec) {
                *why = "cannot rename " + stem + tag + ".tmp.jpg: " + ec.message();
                ok = false;
            }
        }
    }
    for (const std::string& f : made)
        fs::remove(cwd + "/" + f, ec);
    // After a failure the error file stays, since why points to it.
    if (ok)
        fs::remove(errFile, ec);
    return ok;
}

} // namespace simmedia
