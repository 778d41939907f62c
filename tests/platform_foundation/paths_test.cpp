// The application's folders lie under one root and exist once asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

// Work on another thread may still ask for a folder while the process exits
// (a picture written to the disk cache as a test ends): the answer stays
// readable to the end. The child exits through its static destructors with
// such a thread asking all the while; under the sanitizers a read of freed
// state ends it with an error.
TEST(Paths, FoldersCanBeAskedForWhileTheProcessExits)
{
    TempRoot root;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Paths::setRoot(root.path() + "/a root longer than a short string");
        std::atomic<int> asked{0};
        std::thread([&asked] {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end) {
                (void)Paths::root();
                (void)Paths::documents();
                asked.fetch_add(1);
            }
        }).detach();
        while (asked.load() < 10)
            std::this_thread::yield();
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
}
