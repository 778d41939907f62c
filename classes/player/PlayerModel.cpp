/*
 * Turns the JSON replies of the on-demand and live services into the lists and details of a player
 * record. Most of the parsers write into a record the caller already holds, and they differ in
 * whether they replace a list or add to it. A set reply goes through takeSetReply, which decides
 * whether the current record lives on or a fresh one takes over its opening fields. Callers must
 * go on with the pointer it returns.
 */
#include "PlayerModel.h"

#include "ReplyItems.h"

namespace {

// A column's list ("videoList") as episodes.
std::vector<DianboSetModelPtr> columnEpisodes(const fnd::Json& reply)
{
    std::vector<DianboSetModelPtr> out;
    forEachObjectItem(reply["videoList"], [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<DianboSetModel>();
        m->title = item.textOf("videoTitle");
        m->vid = item.textOf("videoPlayID");
        m->shareUrl = "";
        m->imgUrl = item.textOf("videoImage");
        // Derived from the id, so vid has to be set before this line.
        m->playRequestUrl = DianboSetModel::playRequestUrlFor(m->vid);
        out.push_back(std::move(m));
    });
    return out;
}

} // namespace

PlayerModelPtr PlayerModel::parserPlayerModel(const fnd::Json& reply)
{
    auto m = std::make_shared<PlayerModel>();
    m->streamsDict = {};
    m->dianboOrLanmu = 0;
    // Writes the episodes straight into the new record; the details are then read from the same
    // reply in a second pass.
    DianboSetModel::parserDianboSetModel(reply, *m);
    m->dianboDescModel = DianboDescModel::parserDianboDescModel(reply);
    return m;
}

void PlayerModel::parserDianboJingxuanData(const fnd::Json& reply, PlayerModel& model)
{
    DianboSetModel::parserDianboJingxuanModel(reply, model);
}

void PlayerModel::parserDianboTJSetsData(const fnd::Json& reply, PlayerModel& model)
{
    // Collected aside and moved in at the end, so a reply without items empties the old
    // recommendations. Two big pictures followed by three list items get the orders 1, 1, 2, 3, 4.
    std::vector<DianboListModelPtr> list;
    const fnd::Json& data = reply["data"];
    forEachObjectItem(data["bigImg"], [&](const fnd::Json& item, size_t) { list.push_back(DianboListModel::fromRecommendation(item, 1, "bigImgUrl")); });
    forEachObjectItem(data["itemList"],
                      [&](const fnd::Json& item, size_t i) { list.push_back(DianboListModel::fromRecommendation(item, (int)i + 2, "bigImgUrl")); });
    model.dianboTJSets = std::move(list);
}

void PlayerModel::parserZhiboTJData(const fnd::Json& reply, PlayerModel& model)
{
    // Adds to what is there and does not look for duplicates: taking the same reply twice lists
    // its items twice. Clear zhiboTuijianDatas first when a fresh list is wanted.
    forEachObjectItem(reply["list"], [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<DianboListModel>();
        m->title = item.textOf("name");
        m->imgUrl = item.textOf("img");
        m->shareUrl = item.textOf("shareUrl");
        m->vsetId = item.textOf("vsid");
        m->vsetPageid = item.textOf("vsetPageid");
        m->columnSo = intMember(item, "columnSo");
        model.zhiboTuijianDatas.push_back(std::move(m));
    });
}

void PlayerModel::parserDianboLMLastData(const fnd::Json& reply, PlayerModel& model)
{
    model.dianboJingxuanDatas = {};
    model.dianboSets = columnEpisodes(reply);
}

void PlayerModel::parserDianboTimeListData(const fnd::Json& reply, PlayerModel& model)
{
    model.dianboJingxuanDatas = columnEpisodes(reply);
}

PlayerModelPtr PlayerModel::takeSetReply(const PlayerModelPtr& current, const fnd::Json& reply)
{
    PlayerModelPtr next;
    if (current && current->columnSo == 1) {
        // The same object is kept, not a copy, so other holders of current see the new details
        // too, and its episodes and play state stay untouched.
        next = current;
        next->dianboDescModel = DianboDescModel::parserDianboDescModel(reply);
    } else {
        next = parserPlayerModel(reply);
        if (current) {
            const PlayerModel& old = *current;
            // These values win over what the parser has just set, such as the 0 in dianboOrLanmu.
            // A field not listed here, for example channelId or favedCurDuration, is not carried
            // over, so a new field that must survive a set reply has to be added.
            next->dianboSetUrl = old.dianboSetUrl;
            next->dianboSetId = old.dianboSetId;
            next->dianboCatCid = old.dianboCatCid;
            next->showListModel = old.showListModel;
            next->dianboTJUrl = old.dianboTJUrl;
            next->dianboCate = old.dianboCate;
            next->adId = old.adId;
            next->wch = old.wch;
            next->dianboJingxuanUrl = old.dianboJingxuanUrl;
            next->favedVid = old.favedVid;
            next->vsetPageid = old.vsetPageid;
            next->columnSo = old.columnSo;
            next->dianboOrLanmu = old.dianboOrLanmu;
            next->videoTag = old.videoTag;
            next->setImage = old.setImage;
        }
    }
    // Runs after the carry-over, since the marker arrives with the old record's setImage. Without
    // details the marker stays and a later set reply can still resolve it.
    if (next->setImage == kSetImageFromDetails && next->dianboDescModel)
        next->setImage = next->dianboDescModel->img;
    return next;
}
