// Image views loading addresses from the simulator through the cache
// hooks: placeholder first, the picture after, a newer address wins, and
// addresses that are not http(s) send nothing.
#include <map>

#include "SimJsonChild.h"
#include "UiTest.h"
#include "net/CookieStore.h"
#include "net/ImageLoader.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

using namespace ui;

class ImageUrlTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        m_loader.setCacheHooks(
            [this](const net::ImageRequest& r) -> std::optional<std::string> {
                auto it = m_cache.find(r.url);
                if (it == m_cache.end() || r.cachePolicy == 1)
                    return std::nullopt;
                return it->second;
            },
            [this](const net::ImageRequest& r, const std::string& bytes) { m_cache[r.url] = bytes; });
        RemoteImage::setLoader(&m_loader);
    }
    void TearDown() override
    {
        RemoteImage::setLoader(nullptr);
        UiTest::TearDown();
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::CookieStore m_cookies;
    net::HttpClient m_client{&m_cookies};
    net::ImageLoader m_loader{&m_client};
    std::map<std::string, std::string> m_cache;
};

TEST_F(ImageUrlTest, PlaceholderThenPictureAndTheCacheAnswersNextTime)
{
    Image placeholder = Image::withColor(Color::gray(), Size(4, 4));
    ImageView v(Rect(0, 0, 50, 50));
    int done = 0;
    bool cached = true;
    v.setImageUrl(m_sim.Url("/img/hottj.png"), placeholder, ImageLoadOptions(),
                  [&](const Image& img, const std::string& err, bool fromCache) {
                      done++;
                      cached = fromCache;
                      EXPECT_FALSE(img.isNull()) << err;
                  });
    EXPECT_TRUE(v.image().sameAs(placeholder));
    EXPECT_EQ(v.loadState(), ImageLoadState::Loading);
    ASSERT_TRUE(m_loop.runUntil([&] { return done > 0; }, 60));
    EXPECT_EQ(v.loadState(), ImageLoadState::Loaded);
    EXPECT_FALSE(cached);
    EXPECT_FALSE(v.image().sameAs(placeholder));
    EXPECT_EQ(m_cache.size(), 1u);

    // The same address again keeps the image and asks nobody.
    v.setImageUrl(m_sim.Url("/img/hottj.png"), placeholder);
    EXPECT_EQ(v.loadState(), ImageLoadState::Loaded);
    // Another view finds it in the cache; its bytes are decoded off the
    // main loop, so the picture comes on a later turn of it.
    ImageView w;
    w.setImageUrl(m_sim.Url("/img/hottj.png"), placeholder);
    EXPECT_EQ(w.loadState(), ImageLoadState::Loading);
    ASSERT_TRUE(m_loop.runUntil([&] { return w.loadState() == ImageLoadState::Loaded; }, 60));
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 1u);
}

TEST_F(ImageUrlTest, EachPictureIsDecodedOnceAndABadStoredOneIsFetchedAgain)
{
    // A download: decoded once, then stored from the decoding thread.
    uint64_t decodes = Image::decodeCount();
    ImageView v;
    v.setImageUrl(m_sim.Url("/img/hottj.png"));
    ASSERT_TRUE(m_loop.runUntil([&] { return v.loadState() == ImageLoadState::Loaded; }, 60));
    EXPECT_EQ(Image::decodeCount() - decodes, 1u);
    ASSERT_EQ(m_cache.size(), 1u);
    // A cache hit: once more, nothing else.
    decodes = Image::decodeCount();
    ImageView hit;
    hit.setImageUrl(m_sim.Url("/img/hottj.png"));
    ASSERT_TRUE(m_loop.runUntil([&] { return hit.loadState() == ImageLoadState::Loaded; }, 60));
    EXPECT_EQ(Image::decodeCount() - decodes, 1u);
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 1u);

    // A stored file cut short looks like a picture but does not decode:
    // the view goes to the network, and the download replaces the file.
    std::string good = m_cache.begin()->second;
    m_cache.begin()->second = good.substr(0, good.size() / 3);
    ImageView again;
    bool fromCache = true;
    again.setImageUrl(m_sim.Url("/img/hottj.png"), Image(), ImageLoadOptions(),
                      [&](const Image&, const std::string&, bool c) { fromCache = c; });
    ASSERT_TRUE(m_loop.runUntil([&] { return again.loadState() != ImageLoadState::Loading; }, 60));
    EXPECT_EQ(again.loadState(), ImageLoadState::Loaded);
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 2u);
    EXPECT_EQ(m_cache.begin()->second, good);
}

TEST_F(ImageUrlTest, ANewAssignmentDropsTheEarlierLoad)
{
    ImageView v;
    std::vector<std::string> seen;
    v.setImageUrl(m_sim.Url("/img/hottj.png"), Image(), ImageLoadOptions(),
                  [&](const Image&, const std::string&, bool) { seen.push_back("first"); });
    v.setImageUrl(m_sim.Url("/img/missing.png"), Image(), ImageLoadOptions(),
                  [&](const Image&, const std::string&, bool) { seen.push_back("second"); });
    ASSERT_TRUE(m_loop.runUntil([&] { return !seen.empty(); }, 60));
    m_loop.runFor(0.5);
    EXPECT_EQ(seen, (std::vector<std::string>{"second"}));
    EXPECT_EQ(v.loadState(), ImageLoadState::Failed);
    EXPECT_TRUE(v.image().isNull()) << "a failed load shows the placeholder";

    // Not http(s): the placeholder, no request.
    Image ph = Image::withColor(Color::red(), Size(2, 2));
    struct Case {
        std::string url;
        ImageLoadState state;
    } cases[] = {{"", ImageLoadState::Placeholder}, {"file:///etc/passwd", ImageLoadState::Failed},
                 {"ftp://127.0.0.1/a.png", ImageLoadState::Failed}};
    for (const Case& c : cases) {
        ImageView x;
        x.setImageUrl(c.url, ph);
        EXPECT_EQ(x.loadState(), c.state) << c.url;
        EXPECT_TRUE(x.image().sameAs(ph)) << c.url;
    }

    // A button loads into a state the same way.
    Button b;
    bool loaded = false;
    b.setImageUrl(m_sim.Url("/img/hottj.png"), ph, StateNormal,
                  [&](const Image& img, const std::string&, bool) { loaded = !img.isNull(); });
    EXPECT_TRUE(b.currentImage().sameAs(ph));
    ASSERT_TRUE(m_loop.runUntil([&] { return loaded; }, 60));
    EXPECT_FALSE(b.currentImage().sameAs(ph));
}

TEST_F(ImageUrlTest, ALoadWithoutTheDiskCacheNeitherAsksNorFillsIt)
{
    // A live still whose address changes on every refresh: each would be a
    // new file in the cache for good.
    ImageLoadOptions noCache;
    noCache.useDiskCache = false;
    for (int round = 0; round < 2; ++round) {
        ImageView v;
        bool done = false, cached = true;
        v.setImageUrl(m_sim.Url("/img/hottj.png"), Image(), noCache, [&](const Image& img, const std::string&, bool c) {
            done = !img.isNull();
            cached = c;
        });
        ASSERT_TRUE(m_loop.runUntil([&] { return done; }, 60)) << round;
        EXPECT_FALSE(cached) << round;
        EXPECT_TRUE(m_cache.empty()) << round << ": nothing stored";
    }
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 2u) << "the cache was not asked either";
    // The same address with the cache: stored, then answered from it.
    ImageView w;
    w.setImageUrl(m_sim.Url("/img/hottj.png"));
    ASSERT_TRUE(m_loop.runUntil([&] { return w.loadState() == ImageLoadState::Loaded; }, 60));
    EXPECT_EQ(m_cache.size(), 1u);
    ImageView hit;
    hit.setImageUrl(m_sim.Url("/img/hottj.png"), Image(), noCache);
    EXPECT_EQ(hit.loadState(), ImageLoadState::Loading) << "a stored picture is not used without the cache";
    ASSERT_TRUE(m_loop.runUntil([&] { return hit.loadState() == ImageLoadState::Loaded; }, 60));
    EXPECT_EQ(m_sim.LogFor("/img/hottj.png").size(), 4u);
}
