/*
 * Turns the home reply into the category tabs, putting the built-in home tab first so that the
 * result holds one tab even when no category is read.
 */
#include "DianboModel.h"

#include "AppDelegate.h"
#include "ReplyItems.h"

std::vector<DianboModelPtr> DianboModel::parserNEWDianbo(const fnd::Json& reply)
{
    std::vector<DianboModelPtr> out;
    auto home = std::make_shared<DianboModel>();
    home->title = "推荐";
    home->cid = "tuijian";
    home->detailUrl = AppDelegate::sharedInstance().urlByTag("tjindex_url").value_or("");
    out.push_back(std::move(home));
    // No "isShow" test here: every category is a tab.
    forEachObjectItem(reply["data"]["categoryList"], [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<DianboModel>();
        m->thumbUrl = item.textOf("imgUrl");
        m->title = item.textOf("title");
        m->detailUrl = item.textOf("listUrl");
        m->bigImgUrl = item.textOf("bigImgUrl");
        m->cid = item.textOf("cid");
        m->category = item.textOf("category");
        const fnd::Json& adid = item["adid"];
        if (!adid.isNull())
            m->adId = adid.asText();
        // Only the text "1" selects the portrait layout; a number 1 in the reply gives 0.
        m->showMode = item["category"].isText() && m->category == "1" ? 1 : 0;
        out.push_back(std::move(m));
    });
    return out;
}
