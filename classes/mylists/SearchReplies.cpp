/*
 * Turns parsed service replies into bounded object lists and channel rows, each row being built
 * from its record first and then given its running programme, with no state kept between calls.
 */
#include "SearchReplies.h"

#include "AppUtily.h"
#include "UITimer.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"

namespace searchreply {

std::vector<fnd::Json> objectsOf(const fnd::Json& list)
{
    std::vector<fnd::Json> out;
    if (!list.isArray())
        return out;
    for (const fnd::Json& e : list.items()) {
        // The cap counts the objects kept, not the elements visited, so skipped elements do not
        // use it up.
        if (out.size() >= kMaxReplyItems)
            break;
        if (e.isObject())
            out.push_back(e);
    }
    return out;
}

ZhiboModelPtr channelModel(const fnd::Json& record)
{
    auto m = std::make_shared<ZhiboModel>();
    m->channelId = record["channelId"].textValue();
    m->title = record["title"].textValue();
    m->logoUrl = record["channelImg"].textValue();
    m->thumbUrl = record["imgUrl"].textValue();
    m->autoImg = record["autoImg"].textValue();
    m->p2pUrl = record["p2pUrl"].textValue();
    m->liveUrl = record["liveUrl"].textValue();
    m->shareUrl = record["shareUrl"].textValue();
    return m;
}

void applyNowPlaying(ZhiboModel& model, const fnd::Json& reply)
{
    // A failed lookup arrives here as a null reply and leaves the row without programme data.
    std::optional<fnd::Date> now = UITimer::nowDate();
    if (!now || !reply.isObject())
        return;
    auto onDay = [](const fnd::Json& timeOfDay) -> std::optional<fnd::Date> {
        if (!timeOfDay.isText() || timeOfDay.textValue().empty())
            return std::nullopt;
        return fnd::parseDate(
            fnd::format("%d-%d-%d %@", UITimer::year(), UITimer::month(), UITimer::day(), timeOfDay.textValue()),
            "yyyy-MM-dd HH:mm:ss", fnd::kUTC);
    };
    std::optional<fnd::Date> start = onDay(reply["s"]), end = onDay(reply["e"]);
    if (!start || !end)
        return;
    // With s 20:00:00, e 21:00:00 and the clock at 20:15:00, length is 3600 and elapsed 900; after
    // the end elapsed simply exceeds length.
    const double length = end->seconds - start->seconds;
    const double elapsed = now->seconds - start->seconds;
    if ((float)elapsed < 0)
        return;
    model.livingTotalDuration = (int)length;
    model.livingNowDuration = (int)elapsed;
    model.livingTitle = reply["t"].textValue();
}

std::string imageAddress(const std::string& url)
{
    return AppUtily::isWebAddress(url) ? url : "";
}

} // namespace searchreply
