// The simulator serves every JSON data file exactly as the parser tests read
// it from disk (its own address in place of "{{base}}"). A few files stand
// for a service that answers with something other than JSON; those are
// served byte for byte. And the catalogue as a viewer of the main job meets
// it, each test with the simulator over HTTP.
#include <filesystem>
#include <regex>
#include <set>

#include "PlayerAreaConfig.h"
#include "RecordsTest.h"
#include "RestrictModel.h"
#include "SimJsonChild.h"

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

// Every picture the catalogue names under img/dianbo and img/lanmu comes
// as a picture, each of its own.
TEST(SimCatalogue, EveryNamedPictureIsServed)
{
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.35.0.5");
    ASSERT_TRUE(sim.Ok()) << "qiro-sim json did not start";
    std::set<std::string> names;
    const std::regex named(R"(\{\{base\}\}(/img/(dianbo|lanmu)/[A-Za-z0-9_-]+\.jpg))");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(kSimData) + "/json")) {
        if (!entry.is_regular_file())
            continue;
        std::string text = simDocumentText(entry.path().string().substr(std::string(kSimData).size()), "{{base}}");
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    ASSERT_GE(names.size(), 20u);
    std::set<std::string> bodies;
    for (const std::string& name : names) {
        auto r = sim.Request("GET", name);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.body.compare(0, 3, "\xff\xd8\xff"), 0) << name << " is a JPEG picture";
        bodies.insert(r.body);
    }
    EXPECT_EQ(bodies.size(), names.size()) << "each picture is its own";
}
