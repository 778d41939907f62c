#pragma once
// The catalogue's pictures: every /img/dianbo/NAME.jpg and /img/lanmu/NAME.jpg
// the data folder does not hold as a file is drawn with ffmpeg on first use
// (never committed) and kept under DIR/pictures: a gradient of a colour of
// its own with the programme's title in the middle and a second line under
// it. Titles, sizes and colours come from the data folder's
// img/pictures.txt, one picture a line,
//   dianbo/renshijian.jpg  300x400  #7a3b2e  人世间|电视剧 · 58集
// (the second line after '|'); a name the list lacks is drawn 320x180 with
// its own name as the title. NAME is letters, digits, '-' and '_'.
#include <mutex>
#include <string>

namespace simmedia {

class CSimPictures {
public:
    // dataDir: the data folder with img/pictures.txt; dir: where pictures
    // are made and kept.
    CSimPictures(std::string dataDir, std::string dir) : m_dataDir(std::move(dataDir)), m_dir(std::move(dir)) {}

    // Whether path names a catalogue picture (whatever the data folder holds).
    static bool Handles(const std::string& path);
    // The picture's JPEG bytes, made unless made before; false (why says)
    // when path is not one or it could not be made.
    bool Picture(const std::string& path, std::string* jpeg, std::string* why);

private:
    std::string m_dataDir;
    std::string m_dir;
    std::mutex m_lock; // one maker at a time in this process
};

} // namespace simmedia
