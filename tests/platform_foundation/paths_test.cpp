// The application's folders lie under one root and exist once asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempRoot.h"

using fnd::Paths;

TEST(Paths, FoldersLieUnderTheRootAndAreMadeOnDemand)
{
    TempRoot root;
    struct Case {
        std::string got;
        const char* under;
    };
    const Case cases[] = {
        {Paths::documents(), "/Documents"},          {Paths::library(), "/Library"},
        {Paths::caches(), "/Library/Caches"},        {Paths::preferences(), "/Library/Preferences"},
        {Paths::temporary(), "/tmp"},                {Paths::bundle(), "/Bundle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, root.path() + c.under);
        EXPECT_TRUE(std::filesystem::is_directory(c.got)) << c.got;
    }
    Paths::setBundle("/usr/share");
    EXPECT_EQ(Paths::bundle(), "/usr/share");
    Paths::setBundle("");
    EXPECT_EQ(Paths::bundle(), root.path() + "/Bundle");
    EXPECT_TRUE(Paths::makeFolders(root.path() + "/Documents/cache_folder/deeper"));
    EXPECT_FALSE(Paths::makeFolders("/proc/no/such/place"));
}
