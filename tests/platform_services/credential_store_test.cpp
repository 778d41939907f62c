// The credential store: a file only the user can read, records that come
// back after a relaunch with their dates, and a damaged or foreign file
// read as no records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempRoot.h"
#include "foundation/Paths.h"
#include "services/CredentialStore.h"

using svc::CredentialStore;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

fnd::Json sampleRecord()
{
    fnd::Json r = fnd::Json::object();
    r.set("AccessTokenKey", "2.00secret-token")
        .set("ExpirationDateKey", CredentialStore::dateValue(fnd::Date{1900000000.5}))
        .set("UserIDKey", "5000123");
    return r;
}

} // namespace

TEST(CredentialStore, OnlyTheUserCanReadTheFileOrEnterItsFolder)
{
    TempRoot root;
    CredentialStore::resetShared();
    CredentialStore& store = CredentialStore::shared();
    ASSERT_TRUE(store.put("SinaWeiboAuthData", sampleRecord()));
    EXPECT_EQ(modeOf(store.file()), 0600u);
    EXPECT_EQ(modeOf(std::filesystem::path(store.file()).parent_path()), 0700u);
    // No temporary file is left beside it.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(store.file()).parent_path())) {
        files++;
        EXPECT_EQ(e.path().string(), store.file());
    }
    EXPECT_EQ(files, 1u);
}

TEST(CredentialStore, RecordsAndTheirDatesSurviveARelaunch)
{
    TempRoot root;
    CredentialStore::resetShared();
    ASSERT_TRUE(CredentialStore::shared().put("A", sampleRecord()));
    ASSERT_TRUE(CredentialStore::shared().put("B", fnd::Json::object().set("k", "v")));
    ASSERT_TRUE(CredentialStore::shared().remove("B"));
    EXPECT_FALSE(CredentialStore::shared().remove("B"));

    CredentialStore::resetShared(); // what a new process sees
    fnd::Json r = CredentialStore::shared().get("A");
    EXPECT_EQ(r["AccessTokenKey"].asText(), "2.00secret-token");
    EXPECT_EQ(r["UserIDKey"].asText(), "5000123");
    auto d = CredentialStore::dateOf(r["ExpirationDateKey"]);
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(d->seconds, 1900000000.5);
    EXPECT_TRUE(CredentialStore::shared().get("B").isNull());
    CredentialStore::resetShared();
}

TEST(CredentialStore, OnlyObjectsAreStoredAndOnlyDatesReadAsDates)
{
    TempRoot root;
    CredentialStore::resetShared();
    CredentialStore& store = CredentialStore::shared();
    EXPECT_FALSE(store.put("x", fnd::Json("text")));
    EXPECT_FALSE(store.put("x", fnd::Json::array()));
    EXPECT_FALSE(store.has("x"));
    for (const fnd::Json& notDate :
         {fnd::Json(5), fnd::Json("2026-01-01"), fnd::Json::object().set("$date", "1"),
          fnd::Json::object().set("$date", 1).set("more", 2)})
        EXPECT_FALSE(CredentialStore::dateOf(notDate).has_value()) << notDate.dump();
    CredentialStore::resetShared();
}

TEST(CredentialStore, ADamagedFileReadsAsNoRecordsAndALooseOneIsClosed)
{
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"not json", "{\"A\": {\"k\""},
        {"a list", "[1, 2]"},
        {"empty", ""},
        {"binary", std::string("\0\x01\xff", 3)},
    };
    for (const Case& c : cases) {
        TempRoot root;
        std::string file = fnd::Paths::library() + "/Credentials/credentials.json";
        root.write("Library/Credentials/credentials.json", c.content);
        CredentialStore store(file);
        EXPECT_TRUE(store.get("A").isNull()) << c.name;
        // A new record replaces the damaged file.
        EXPECT_TRUE(store.put("A", sampleRecord())) << c.name;
        EXPECT_EQ(CredentialStore(file).get("A")["UserIDKey"].asText(), "5000123") << c.name;
    }

    // A readable file that others could read is closed to them when read.
    TempRoot root;
    std::string file = fnd::Paths::library() + "/Credentials/credentials.json";
    root.write("Library/Credentials/credentials.json", "{\"A\":{\"k\":\"v\"}}");
    chmod(file.c_str(), 0644);
    CredentialStore store(file);
    EXPECT_EQ(store.get("A")["k"].asText(), "v");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(CredentialStore, AFileThatCannotBeWrittenKeepsTheChangeForTheNextFlush)
{
    TempRoot root;
    std::string folder = fnd::Paths::library() + "/Locked";
    std::filesystem::create_directories(folder);
    // A plain file where the store's folder should be: nothing can be written.
    root.write("Library/Locked/sub", "x");
    CredentialStore store(folder + "/sub/credentials.json");
    EXPECT_FALSE(store.put("A", sampleRecord()));
    EXPECT_EQ(store.get("A")["UserIDKey"].asText(), "5000123");
    EXPECT_FALSE(store.flush());
    std::filesystem::remove(folder + "/sub");
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(CredentialStore(folder + "/sub/credentials.json").get("A")["UserIDKey"].asText(), "5000123");
}

namespace {

// The temporaries of the store's file in its folder (credentials.json.XXXXXX).
std::vector<std::string> credTemporaries(const std::string& file)
{
    std::vector<std::string> out;
    std::filesystem::path p(file);
    for (auto& e : std::filesystem::directory_iterator(p.parent_path())) {
        std::string name = e.path().filename().string();
        if (name.rfind(p.filename().string() + ".", 0) == 0 && name.size() == p.filename().string().size() + 7)
            out.push_back(name);
    }
    return out;
}

// A temporary as a process killed between writing and renaming leaves it.
void plantStaleTemporary(const std::string& path)
{
    std::ofstream(path) << "{\"SinaWeiboAuthData\":{\"AccessTokenKey\":\"2.00stale-token\"}}";
    chmod(path.c_str(), 0600);
}

} // namespace

// Opening the store, a save and a sign-out (the record removed) each take
// away what an earlier killed write left, and nothing else of the folder.
TEST(CredentialStore, StaleTemporariesGoWhenTheStoreOpensSavesOrSignsOut)
{
    TempRoot root;
    const std::string file = fnd::Paths::library() + "/Credentials/credentials.json";
    {
        CredentialStore first(file);
        ASSERT_TRUE(first.put("SinaWeiboAuthData", sampleRecord()));
    }
    const std::string folder = std::filesystem::path(file).parent_path().string();
    std::ofstream(folder + "/credentials.json.keep-me") << "not a temporary";
    std::ofstream(folder + "/notes.txt") << "not the store's";
    struct Step {
        const char* what;
        std::function<void(std::unique_ptr<CredentialStore>&)> run;
    } steps[] = {
        {"open", [&](auto& s) { s = std::make_unique<CredentialStore>(file); }},
        {"save", [&](auto& s) { ASSERT_TRUE(s->put("QQZoneAuthData", sampleRecord())); }},
        {"sign-out", [&](auto& s) { ASSERT_TRUE(s->remove("SinaWeiboAuthData")); }},
    };
    std::unique_ptr<CredentialStore> store;
    for (const Step& step : steps) {
        plantStaleTemporary(folder + "/credentials.json.Ab12Cd");
        plantStaleTemporary(folder + "/credentials.json.zZ9yY8");
        step.run(store);
        EXPECT_TRUE(credTemporaries(file).empty()) << step.what;
        EXPECT_TRUE(std::filesystem::exists(folder + "/credentials.json.keep-me")) << step.what;
        EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt")) << step.what;
        EXPECT_EQ(modeOf(file), 0600u) << step.what;
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(store->has("QQZoneAuthData"));
    EXPECT_FALSE(store->has("SinaWeiboAuthData"));
}

// Real processes killed while they write, again and again: whatever one
// leaves, the next opening of the store leaves no temporary and reads the
// old or the new records.
TEST(CredentialStore, AWriterKilledMidWriteLeavesNoTokensBehindTheNextOpen)
{
    TempRoot root;
    const std::string file = fnd::Paths::library() + "/Credentials/credentials.json";
    {
        CredentialStore first(file);
        ASSERT_TRUE(first.put("SinaWeiboAuthData", sampleRecord()));
    }
    for (int kill_ = 0; kill_ < 25; ++kill_) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            CredentialStore store(file);
            fnd::Json r = sampleRecord();
            for (int i = 0; i < 200000; ++i) {
                r.set("AccessTokenKey", "2.00token-" + std::to_string(i));
                store.put("SinaWeiboAuthData", r);
                if (i == 0 && write(ready[1], "r", 1) != 1)
                    _exit(2);
            }
            _exit(0);
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // Let the writer be somewhere inside a later write, then kill it.
        for (volatile int spin = 0; spin < kill_ * 20000; spin = spin + 1) {
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        CredentialStore reopened(file);
        EXPECT_TRUE(credTemporaries(file).empty()) << "after kill " << kill_;
        EXPECT_TRUE(reopened.has("SinaWeiboAuthData")) << "after kill " << kill_;
    }
}
