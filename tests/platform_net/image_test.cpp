// Image loading with the application's cache hooks: a hit answers at once
// without a request, a miss downloads (the store hook is handed to whoever
// decodes the picture), and a reply that is not an image is refused.
#include <map>
#include <string>

#include "NetTestUtil.h"
#include "net/ImageLoader.h"

using net::ImageLoader;
using net::ImageRequest;

TEST_F(NetTest, ImagesComeFromTheCacheHookOrAreDownloadedAndStored)
{
    ImageLoader loader(&m_client);
    std::map<std::string, std::string> cache;
    std::vector<int> policiesSeen;
    loader.setCacheHooks(
        [&](const ImageRequest& r) -> std::optional<std::string> {
            policiesSeen.push_back(r.cachePolicy);
            if (r.cachePolicy == 1 || r.cachePolicy == 4)
                return std::nullopt; // reload: the application's hook skips its cache
            auto it = cache.find(r.url);
            return it == cache.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [&](const ImageRequest& r, const std::string& bytes) { cache[r.url] = bytes; });

    struct Result {
        bool done = false;
        std::string bytes;
        net::HttpError error;
        bool fromCache = false;
    };
    auto load = [&](const std::string& path, int policy) {
        auto res = std::make_shared<Result>();
        loader.load(ImageRequest{m_sim.Url(path), policy, 30},
                    [res](const std::string& b, const net::HttpError& e, bool c) {
                        res->done = true;
                        res->bytes = b;
                        res->error = e;
                        res->fromCache = c;
                    });
        EXPECT_TRUE(m_loop.runUntil([&] { return res->done; }, 60)) << path;
        return *res;
    };

    Result first = load("/img/hottj.png", 0);
    ASSERT_FALSE(first.error) << first.error.message;
    EXPECT_FALSE(first.fromCache);
    EXPECT_EQ(first.bytes.compare(0, 4, "\x89PNG"), 0);
    EXPECT_TRUE(cache.empty()) << "a download is stored once it has decoded, by its decoder";
    ImageRequest stored{m_sim.Url("/img/hottj.png"), 0, 30};
    ImageLoader::Store store = loader.storeHook(stored);
    ASSERT_TRUE(store);
    store(stored, first.bytes);
    EXPECT_EQ(cache.count(m_sim.Url("/img/hottj.png")), 1u);
    stored.useDiskCache = false;
    EXPECT_FALSE(loader.storeHook(stored)) << "a load kept out of the cache is not stored";

    // The hit completes inside load, before the loop runs.
    bool hitAtOnce = false;
    loader.load(ImageRequest{m_sim.Url("/img/hottj.png"), 0, 30},
                [&](const std::string& b, const net::HttpError&, bool fromCache) { hitAtOnce = fromCache && b == first.bytes; });
    EXPECT_TRUE(hitAtOnce);
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 1u);

    // A reload policy goes to the network.
    Result reload = load("/img/hottj.png", 1);
    EXPECT_FALSE(reload.error);
    EXPECT_FALSE(reload.fromCache);
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 2u);
    // Without asking the cache, the same.
    ImageRequest unasked{m_sim.Url("/img/hottj.png"), 0, 30};
    unasked.askCache = false;
    bool fetched = false;
    loader.load(unasked, [&](const std::string& b, const net::HttpError&, bool fromCache) {
        fetched = !fromCache && b == first.bytes;
    });
    EXPECT_TRUE(m_loop.runUntil([&] { return fetched; }, 60));
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 3u);

    Result notImage = load("/json/qita/yidongzhupeizhi/index.json", 0);
    EXPECT_EQ(notImage.error.kind, net::HttpError::Kind::NotImage);
    EXPECT_TRUE(notImage.bytes.empty());
    Result missing = load("/img/missing.png", 0);
    EXPECT_EQ(missing.error.kind, net::HttpError::Kind::Status);
    EXPECT_EQ(policiesSeen, (std::vector<int>{0, 0, 1, 0, 0}));
}
