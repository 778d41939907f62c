// The simulator serves every JSON data file exactly as the parser tests read
// it from disk (its own address in place of "{{base}}"). A few files stand
// for a service that answers with something other than JSON; those are
// served byte for byte.
#include <filesystem>

#include "RecordsTest.h"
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
