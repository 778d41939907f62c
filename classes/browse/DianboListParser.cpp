/*
 * Turns three shapes of reply into lists of new DianboListModel records. Each function walks one
 * array of its reply, drops the items that isHiddenItem reports and hands back the rest in reply
 * order. The functions share no state, so they can be called in any order, and the caller picks
 * the one that fits the request it made.
 */
#include "DianboListParser.h"

#include "ReplyItems.h"
#include "foundation/Digest.h"

std::vector<DianboListModelPtr> DianboListParser::parserDianboListModel(const fnd::Json& reply)
{
    std::vector<DianboListModelPtr> out;
    const fnd::Json& data = reply["data"];
    // The big item is element 0 alone, whatever follows it.
    const fnd::Json& big = data["bigImg"][0];
    // A hidden or absent big item leaves order 1 unused, because the numbering of the list items
    // does not depend on it.
    if (big.isObject() && !isHiddenItem(big))
        out.push_back(DianboListModel::fromRecommendation(big, 1, "bigImgUrl"));
    forEachObjectItem(data["itemList"], [&](const fnd::Json& item, size_t i) {
        // The order comes from the element's index and not from the size of out: with element 0
        // hidden, element 1 still gets order 3.
        if (!isHiddenItem(item))
            out.push_back(DianboListModel::fromRecommendation(item, (int)i + 2, "imgUrl"));
    });
    return out;
}

std::vector<DianboListModelPtr> DianboListParser::parserLatestDianboListModel(const fnd::Json& reply)
{
    std::vector<DianboListModelPtr> out;
    forEachObjectItem(reply["list"], [&](const fnd::Json& item, size_t i) {
        if (isHiddenItem(item))
            return;
        auto m = std::make_shared<DianboListModel>();
        m->title = item.textOf("name");
        m->imgUrl = item.textOf("img");
        m->extra = item.textOf("playdesc");
        // Counts from 0, unlike the recommendation list, whose orders begin at 1.
        m->order = (int)i;
        m->vsetId = item.textOf("vsid");
        m->vsetPageid = item.textOf("vsetPageid");
        m->columnSo = intMember(item, "columnSo");
        m->shareUrl = item.textOf("url");
        m->cd = item.textOf("cd");
        m->zy = item.textOf("zy");
        m->bj = item.textOf("bj");
        m->dy = item.textOf("dy");
        m->js = intMember(item, "js");
        m->nf = item.textOf("nf");
        m->yz = item.textOf("yz");
        m->fl = item.textOf("fl");
        m->sbsj = item.textOf("sbsj");
        m->desc = item.textOf("desc");
        out.push_back(std::move(m));
    });
    return out;
}

std::vector<DianboListModelPtr> DianboListParser::parseCategory3ListModel(const fnd::Json& reply)
{
    std::vector<DianboListModelPtr> out;
    forEachObjectItem(reply["data"]["columns"]["items"], [&](const fnd::Json& item, size_t) {
        if (isHiddenItem(item))
            return;
        auto m = std::make_shared<DianboListModel>();
        m->title = item.textOf("title");
        m->imgUrl = item.textOf("imgUrl");
        m->vsetId = item.textOf("vsid");
        m->listUrl = item.textOf("listUrl");
        // A list address replaces any "vsid" read above with the MD5 of that address, so such an
        // item has an id even when the reply gives none. This matters because a record with an
        // empty id is taken for an ad slot.
        if (!m->listUrl.empty())
            m->vsetId = fnd::md5Hex(m->listUrl);
        m->vsetPageid = item.textOf("vsetPageid");
        m->columnSo = intMember(item, "columnSo");
        out.push_back(std::move(m));
    });
    return out;
}
