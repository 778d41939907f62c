// The credential store: a file only the user can read, records that come
// back after a relaunch with their dates, and a damaged or foreign file
// read as no records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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
