// The simulator serves every JSON data file exactly as the parser tests read
// it from disk (its own address in place of "{{base}}"). A few files stand
// for a service that answers with something other than JSON; those are
// served byte for byte. And the catalogue as a viewer of the main job meets
// it, each test with the simulator over HTTP.
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "PlayerAreaConfig.h"
#include "RecordsTest.h"
#include "RestrictModel.h"
#include "SimJsonChild.h"
#include "ui/Image.h"

TEST(SimDocuments, EveryDocumentIsServedAsTheTestsReadIt)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.2");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    std::string root = std::string(kSimData) + "/json";
    int documents = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json")
            continue;
        std::string path = entry.path().string().substr(std::string(kSimData).size());
        auto served = sim.Request("GET", path);
        EXPECT_EQ(served.status, 200) << path;
        std::string diskText = simDocumentText(path, sim.Base());
        std::optional<fnd::Json> fromSim = fnd::Json::parse(served.body);
        std::optional<fnd::Json> fromDisk = fnd::Json::parse(diskText);
        if (!fromDisk) {
            EXPECT_EQ(served.body, diskText) << path;
            ++documents;
            continue;
        }
        ASSERT_TRUE(fromSim) << path;
        EXPECT_EQ(*fromSim, *fromDisk) << path;
        EXPECT_EQ(served.body.find("{{base}}"), std::string::npos) << path;
        ++documents;
    }
    EXPECT_GT(documents, 0);
}

// The live tab as the main job serves it: some of its channels allow
// time-shift in the area the service places the viewer in, and their stream
// descriptions name the time-shift stream, preview pictures and clock.
TEST(SimCatalogue, SomeLiveTabChannelsAllowTimeShift)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.3");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    std::string areaText = sim.Request("GET", "/json/qita/area.txt").body;
    size_t q = areaText.find('"');
    ASSERT_NE(q, std::string::npos) << areaText;
    const std::string area = areaText.substr(q + 1, areaText.find('"', q + 1) - q - 1);
    RestrictModel::parserRestrict(fnd::Json::parse(sim.Request("GET", "/json/qita/restrict.json").body).value_or(fnd::Json()));
    std::vector<std::string> shifting;
    for (const char* list : {"/json/zhibo/zadu.json", "/json/zhibo/weishi.json", "/json/zhibo/difang.json",
                             "/json/zhibo/gangao.json"}) {
        std::optional<fnd::Json> doc = fnd::Json::parse(sim.Request("GET", list).body);
        ASSERT_TRUE(doc) << list;
        for (const fnd::Json& ch : (*doc)["data"]["items"].items()) {
            if (ch["isShow"].isText() && ch["isShow"].textValue() == "0")
                continue; // a row the tab hides
            auto record = RestrictModel::restrictModelByChannel(ch["channelId"].asText());
            if (!checkAreaConfig(record.get(), area).allowTS)
                continue;
            const std::string p2p = ch["p2pUrl"].asText();
            std::optional<fnd::Json> vdn =
                fnd::Json::parse(sim.Request("GET", "/json/zhibo/vdn.json?channel=" + p2p + "&client=iosapp").body);
            ASSERT_TRUE(vdn) << p2p;
            for (const char* key : {"hls4", "hls5"})
                EXPECT_NE((*vdn)["hls_url"][key].asText(), "") << p2p << " " << key;
            EXPECT_NE((*vdn)["flv_url"]["flv5"].asText(), "") << p2p;
            const std::string clock = (*vdn)["flv_url"]["flv5"].asText();
            ASSERT_EQ(clock.compare(0, sim.Base().size(), sim.Base()), 0) << clock;
            EXPECT_EQ(sim.Request("GET", clock.substr(sim.Base().size())).body.compare(0, 4, "now="), 0) << p2p;
            shifting.push_back(ch["channelId"].asText());
        }
    }
    EXPECT_GE(shifting.size(), 2u) << "channels of the live tab with time-shift";
}

namespace {

// A listed length in seconds: a number, digits, or [H:]MM:SS.
long CatalogueSeconds(const fnd::Json& v)
{
    if (!v.isText())
        return (long)v.asInt();
    long total = 0;
    std::stringstream ss(v.textValue());
    std::string part;
    while (std::getline(ss, part, ':'))
        total = total * 60 + std::stol(part);
    return total;
}

// The seconds the video a play document names lasts: its first variant's
// segment lengths added up; -1 unless the list is ended and its last
// segment comes as a transport stream.
double CataloguePlayedSeconds(const qirotest::CSimJsonChild& sim, const std::string& pid)
{
    std::optional<fnd::Json> play = fnd::Json::parse(sim.Request("GET", "/json/dianbo/play.json?pid=" + pid).body);
    if (!play)
        return -1;
    std::string master = (*play)["hls_url"].asText();
    if (master.compare(0, sim.Base().size(), sim.Base()) != 0)
        return -1;
    master = master.substr(sim.Base().size());
    std::string variant;
    std::stringstream lines(sim.Request("GET", master).body);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') {
            variant = master.substr(0, master.rfind('/') + 1) + line;
            break;
        }
    double seconds = 0;
    bool ended = false;
    std::string last;
    std::stringstream media(sim.Request("GET", variant).body);
    for (std::string line; std::getline(media, line);) {
        if (line.compare(0, 8, "#EXTINF:") == 0)
            seconds += std::stod(line.substr(8));
        else if (!line.empty() && line[0] != '#')
            last = line;
        ended = ended || line == "#EXT-X-ENDLIST";
    }
    auto segment = sim.Request("GET", variant.substr(0, variant.rfind('/') + 1) + last);
    if (segment.status != 200 || segment.body.empty() || segment.body[0] != 0x47)
        return -1;
    return ended ? seconds : -1;
}

} // namespace

// Every on-demand video the catalogue lists with a length plays that long:
// the player's bar and the list agree.
TEST(SimCatalogue, EveryListedVideoPlaysItsListedLength)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.4");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    struct Case {
        const char* path;
        std::vector<std::string> at; // the list inside the document
        const char* id;
        const char* length;
    } cases[] = {
        {"/json/search/so.json?qtext=x", {"list"}, "DETAILSID", "DURATION"},
        {"/json/search/so.json?qtext=x&page=2", {"list"}, "DETAILSID", "DURATION"},
        {"/json/search/sotj.json", {"data", "videoList"}, "pid", "DURATION"},
        {"/json/dianbo/vlist.json?vsid=VSET101&em=01", {"video"}, "vid", "len"},
        {"/json/dianbo/jingxuan.json", {"video"}, "vid", "len"},
        {"/json/dianbo/vset-data.json", {"data", "itemList"}, "itemId", "len"},
    };
    for (const Case& c : cases) {
        std::optional<fnd::Json> doc = fnd::Json::parse(sim.Request("GET", c.path).body);
        ASSERT_TRUE(doc) << c.path;
        fnd::Json list = *doc;
        for (const std::string& key : c.at)
            list = fnd::Json(list[key]);
        int listed = 0;
        for (const fnd::Json& item : list.items()) {
            if (!item.has(c.length))
                continue;
            const std::string pid = item[c.id].asText();
            EXPECT_DOUBLE_EQ(CataloguePlayedSeconds(sim, pid), (double)CatalogueSeconds(item[c.length]))
                << c.path << " " << pid;
            listed++;
        }
        EXPECT_GT(listed, 0) << c.path;
    }
}

namespace {

enum class Shape { Any, Tall, Wide };

// The pictures a text names under base, each as its path.
void NamedPictures(const std::string& text, const std::string& base, Shape shape, std::map<std::string, Shape>* out)
{
    static const std::regex named(R"((/img/(dianbo|lanmu|poster)/[A-Za-z0-9_-]+\.jpg))");
    for (size_t at = text.find(base); at != std::string::npos; at = text.find(base, at + 1)) {
        std::smatch m;
        std::string rest = text.substr(at + base.size(), 80);
        if (std::regex_search(rest, m, named, std::regex_constants::match_continuous))
            out->emplace(m[1], m[1].str().compare(0, 12, "/img/poster/") == 0 ? shape : Shape::Any);
    }
}

} // namespace

// Every picture the catalogue names, in its data files and in the lists
// the service makes up, comes as a JPEG picture of its own. The sets of
// the lists shown tall (a category of kind "1", a home section of type 2)
// are tall posters; every other item of the on-demand tab, the search and
// the columns a 16:9 still.
TEST(SimCatalogue, EveryNamedPictureIsServedInItsShape)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.5");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    const std::string mark = "{{base}}";
    std::map<std::string, Shape> names;
    // The portrait lists first: the first shape a name gets is kept.
    const fnd::Json home = fnd::Json::parse(simDocumentText("/json/dianbo/tjindex.json", mark)).value_or(fnd::Json());
    std::vector<std::string> portrait;
    for (const fnd::Json& category : home["data"]["categoryList"].items())
        if (category["category"].asText() == "1")
            portrait.push_back(category["listUrl"].asText());
    for (const fnd::Json& section : home["data"]["itemList"].items())
        if (section["type"].asText() == "2")
            portrait.push_back(section["listUrl"].asText());
    ASSERT_EQ(portrait.size(), 2u);
    for (const std::string& list : portrait) {
        std::optional<fnd::Json> doc = fnd::Json::parse(simDocumentText(list.substr(mark.size()), mark));
        ASSERT_TRUE(doc) << list;
        for (const fnd::Json& item : (*doc)["data"]["itemList"].items())
            NamedPictures(item["imgUrl"].asText(), mark, Shape::Tall, &names);
    }
    const size_t tall = names.size();
    EXPECT_GE(tall, 8u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(kSimData) + "/json"))
        if (entry.is_regular_file())
            NamedPictures(simDocumentText(entry.path().string().substr(std::string(kSimData).size()), mark), mark,
                          Shape::Wide, &names);
    // The columns' lists, episodes and latest episodes.
    for (const char* path : {"/json/lanmu/tab.json?n=12&big=1&odd=1", "/json/dianbo/vset.json?v=1&lanmu=1&p=2&n=8",
                             "/json/dianbo/vlist.json?v=1&g=1&vsid=lm12x0,lm12x13,lm%20x,xx",
                             "/json/lanmu/list.json?v=1&id=page3&st=20261213&et=20261213",
                             "/json/lanmu/list.json?v=1&id=page%2F3&st=20261101&et=20261101"}) {
        auto r = sim.Request("GET", path);
        ASSERT_EQ(r.status, 200) << path;
        size_t before = names.size();
        NamedPictures(r.body, sim.Base(), Shape::Wide, &names);
        EXPECT_GT(names.size(), before) << path << " names pictures of its own";
    }
    ASSERT_GE(names.size(), 200u);
    // Asked four at a time: the simulator draws each on first use.
    std::vector<std::pair<std::string, Shape>> asked(names.begin(), names.end());
    std::vector<qirotest::CSimJsonChild::stReply> replies(asked.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; t++)
        askers.emplace_back([&] {
            for (size_t i; (i = next++) < asked.size();)
                replies[i] = sim.Request("GET", asked[i].first);
        });
    for (std::thread& t : askers)
        t.join();
    std::set<std::string> bodies;
    for (size_t i = 0; i < asked.size(); i++) {
        const auto& [name, shape] = asked[i];
        const auto& r = replies[i];
        SCOPED_TRACE(name);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body.compare(0, 3, "\xff\xd8\xff"), 0) << "a JPEG picture";
        std::string why;
        ui::Image picture = ui::Image::fromData(r.body, 1, &why);
        ASSERT_FALSE(picture.isNull()) << why;
        const int w = picture.pixelWidth(), h = picture.pixelHeight();
        if (shape == Shape::Tall)
            EXPECT_GT(h, w) << w << "x" << h << ": a poster";
        if (shape == Shape::Wide)
            EXPECT_EQ(w * 9, h * 16) << w << "x" << h << ": a still";
        bodies.insert(r.body);
    }
    EXPECT_EQ(bodies.size(), names.size()) << "each picture is its own";
}

// The on-demand filter narrows the category to the sets of the values
// chosen, page by page; "all" of every dimension is the category's own
// pages.
TEST(SimCatalogue, TheFilterServesTheSetsOfItsValues)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.6");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    const std::string costume = "%E5%8F%A4%E8%A3%85", reality = "%E7%9C%9F%E4%BA%BA%20%E7%A7%80";
    struct Case {
        std::string query;
        int total;
        std::vector<std::string> names; // the page's first names
    } cases[] = {
        {"&p=1&n=20&dq=&lx=", 41, {"剧集00", "剧集01", "剧集02"}},
        {"&p=1&n=20&dq=&lx=" + costume, 14, {"剧集00", "剧集03", "剧集06"}},
        {"&p=2&n=10&lx=" + costume, 14, {"剧集30", "剧集33", "剧集36"}},
        {"&p=1&n=20&lx=" + costume + "&dq=hk", 7, {"剧集00", "剧集06", "剧集12"}},
        {"&p=1&n=20&dq=hk&lx=", 21, {"剧集00", "剧集02", "剧集04"}},
        {"&p=3&n=20&lx=" + reality + "&dq=nd", 41, {"剧集40"}},
        {"&p=1&n=20&dq=xx", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::optional<fnd::Json> page = fnd::Json::parse(sim.Request("GET", "/json/dianbo/vset.json?v=1&cid=tv" + c.query).body);
        ASSERT_TRUE(page);
        EXPECT_EQ((*page)["total"].asInt(), c.total);
        std::vector<std::string> names;
        for (const fnd::Json& set : (*page)["list"].items())
            if (names.size() < c.names.size())
                names.push_back(set["name"].asText());
        EXPECT_EQ(names, c.names);
    }
}

// A column of the columns tab opens on its past episodes, and every day up
// to the service's today has some.
TEST(SimCatalogue, ColumnsHaveEpisodesOnPastDays)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.7");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    std::optional<fnd::Json> tab = fnd::Json::parse(sim.Request("GET", "/json/lanmu/tab.json?n=7").body);
    ASSERT_TRUE(tab);
    ASSERT_EQ((*tab)["data"]["itemList"].items().size(), 7u);
    for (const fnd::Json& column : (*tab)["data"]["itemList"].items())
        EXPECT_EQ(column["columnSo"].asInt(), 1) << column["title"].asText();
    // 2026-12-18 12:00 on the service's clock (UTC+8).
    ASSERT_TRUE(sim.Control("date", fnd::Json::object().set("date", "Fri, 18 Dec 2026 04:00:00 GMT")));
    struct Case {
        const char* day;
        size_t episodes;
    } cases[] = {{"20261218", 2}, {"20261217", 2}, {"20261101", 2}, {"20261213", 3}, {"20261210", 0}, {"20261219", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        std::optional<fnd::Json> list = fnd::Json::parse(
            sim.Request("GET", std::string("/json/lanmu/list.json?v=1&id=page3&st=") + c.day + "&et=" + c.day).body);
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)["videoList"].items().size(), c.episodes);
    }
}
