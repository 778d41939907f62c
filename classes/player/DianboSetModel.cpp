/*
 * Turns a set reply into shared episode objects and files each in one of two lists on the player
 * model. Both public parsers first empty the lists they replace, then run the same item loop,
 * which chooses its key names once per reply and calls the static helpers for the duration and the
 * play address. The set parser has to run first: run after the highlights parser, it would discard
 * the highlights just gathered.
 */
#include "DianboSetModel.h"

#include <cctype>

#include "AppDelegate.h"
#include "PlayerModel.h"
#include "ReplyItems.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "foundation/TextNumbers.h"

namespace {

std::string lowerCased(std::string text)
{
    // tolower is undefined for negative values, and a byte of a non-ASCII character may be
    // negative as a plain char, hence the cast.
    for (char& c : text)
        c = (char)std::tolower((unsigned char)c);
    return text;
}

// The item keys of the two reply shapes.
struct ItemKeys {
    const char* title;
    const char* vid;
    const char* shareUrl;
};
constexpr ItemKeys kVideoKeys{"t", "vid", "url"};
constexpr ItemKeys kDataKeys{"title", "itemId", "shareUrl"};

void parseEpisodes(const fnd::Json& reply, PlayerModel& model)
{
    // Presence of the key alone decides the shape: a "video" that is not a list gives no items and
    // does not fall back to "data".
    bool videoForm = reply.has("video");
    const ItemKeys& keys = videoForm ? kVideoKeys : kDataKeys;
    const fnd::Json& items = videoForm ? reply["video"] : reply["data"]["itemList"];
    forEachObjectItem(items, [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<DianboSetModel>();
        m->title = item.textOf(keys.title);
        m->vid = item.textOf(keys.vid);
        m->shareUrl = item.textOf(keys.shareUrl);
        m->imgUrl = item.textOf("imgUrl");
        if (m->imgUrl.empty())
            m->imgUrl = item.textOf("img");
        m->totalDuration = DianboSetModel::durationOf(item["len"]);
        m->curDuration = 0;
        m->playRequestUrl = DianboSetModel::playRequestUrlFor(m->vid);
        const fnd::Json& em = item["em"];
        bool highlight = em.isText() && lowerCased(em.textValue()) == "cm02";
        (highlight ? model.dianboJingxuanDatas : model.dianboSets).push_back(std::move(m));
    });
}

} // namespace

std::string DianboSetModel::playRequestUrlFor(const std::string& vid)
{
    // Nothing is put between the entry and "pid=", so the entry itself has to end with its "?" or
    // "&".
    std::optional<std::string> base = AppDelegate::sharedInstance().urlByTag("dianbo_url");
    fnd::FormatArg baseArg = base ? fnd::FormatArg(*base) : fnd::FormatArg(nullptr);
    return fnd::format("%@pid=%@", baseArg, fnd::percentEscapeComponent(vid));
}

float DianboSetModel::durationOf(const fnd::Json& len)
{
    if (!len.isText() || len.textValue().empty())
        return 0;
    const std::string& text = len.textValue();
    std::vector<std::string> parts;
    size_t at = 0;
    // The last piece is stored before the loop ends, and empty pieces are kept. "1:02:03" gives
    // three pieces and 3600 + 120 + 3 = 3723 seconds; "45:10" gives two and so 0.
    while (true) {
        size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() != 3)
        return 0;
    // In doubles: outside digits must not overflow the sum.
    double seconds = (double)fnd::leadingInteger(parts[0]) * 3600 + (double)fnd::leadingInteger(parts[1]) * 60 +
                     (double)fnd::leadingInteger(parts[2]);
    return (float)seconds;
}

void DianboSetModel::parserDianboSetModel(const fnd::Json& reply, PlayerModel& model)
{
    model.dianboJingxuanDatas = {};
    model.dianboSets = {};
    parseEpisodes(reply, model);
}

void DianboSetModel::parserDianboJingxuanModel(const fnd::Json& reply, PlayerModel& model)
{
    model.dianboJingxuanDatas = {};
    parseEpisodes(reply, model);
}
