#pragma once
// The catalogue's pictures: every /img/dianbo/NAME.jpg, /img/lanmu/NAME.jpg
// and /img/poster/NAME.jpg the data folder does not hold as a file is drawn
// with ffmpeg on first use (never committed; the list's next few pictures of
// its folder in the same run) and kept under DIR/pictures: a
// gradient of a colour of its own with the programme's title in the middle
// and a second line under it. Titles, sizes and colours come from the data
// folder's img/pictures.txt, one picture a line,
//   dianbo/renshijian.jpg  300x400  #7a3b2e  人世间|电视剧 · 58集
// (the second line after '|'); a name the list lacks is drawn 320x180 with
// the texts the namer gives (SetNamer), else its own name as the title.
// A title too wide for the picture is drawn smaller. NAME is letters,
// digits, '-' and '_'.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace simmedia {

struct stLook {
    int w = 320, h = 180;
    std::string color; // #rrggbb
    std::string title, subtitle;
};

class CSimPictures {
public:
    // dataDir: the data folder with img/pictures.txt; dir: where pictures
    // are made and kept.
    CSimPictures(std::string dataDir, std::string dir) : m_dataDir(std::move(dataDir)), m_dir(std::move(dir)) {}

    // Title and second line of a picture the list lacks, for pictures whose
    // names the service makes up as it answers; key as in the list
    // ("poster/name.jpg"). False: the name is the title.
    using Namer = std::function<bool(const std::string& key, std::string* title, std::string* second)>;
    void SetNamer(Namer namer) { m_namer = std::move(namer); }

    // Whether path names a catalogue picture (whatever the data folder holds).
    static bool Handles(const std::string& path);
    // The picture's JPEG bytes, made unless made before; false (why says)
    // when path is not one or it could not be made.
    bool Picture(const std::string& path, std::string* jpeg, std::string* why);

private:
    struct stBatchItem {
        std::string key;
        stLook look;
    };
    // Pictures a first use draws at once: the one asked and the list's next.
    static constexpr size_t kBatch = 12;

    // Draws a batch of one folder's pictures into dir in one ffmpeg run (no
    // other thread draws them meanwhile).
    bool Draw(const std::filesystem::path& dir, const std::vector<stBatchItem>& batch, std::string* why);

    std::string m_dataDir;
    std::string m_dir;
    Namer m_namer;
    // Pictures are drawn side by side, each by one thread at a time.
    std::mutex m_lock;
    std::condition_variable m_drawn;
    std::set<std::string> m_drawing; // keys being drawn now
};

} // namespace simmedia
