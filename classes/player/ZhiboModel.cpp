/*
 * Turns a channel list reply into channel models by copying the text members of each item that is
 * neither hidden nor malformed, keeping the reply's order.
 */
#include "ZhiboModel.h"

#include "ReplyItems.h"

std::vector<ZhiboModelPtr> ZhiboModel::parserZhiboModel(int type, const fnd::Json& reply)
{
    std::vector<ZhiboModelPtr> out;
    forEachObjectItem(reply["data"]["items"], [&](const fnd::Json& item, size_t) {
        // Leaving the lambda skips just this item; the walk goes on with the next.
        if (isHiddenItem(item))
            return;
        auto m = std::make_shared<ZhiboModel>();
        m->logoUrl = item.textOf("channelImg");
        m->thumbUrl = item.textOf("imgUrl");
        m->title = item.textOf("title");
        m->channelId = item.textOf("channelId");
        m->p2pUrl = item.textOf("p2pUrl");
        m->shareUrl = item.textOf("shareUrl");
        m->liveUrl = item.textOf("liveUrl");
        m->letter = item.textOf("initial");
        m->autoImg = item.textOf("autoImg");
        m->livingTitle = "";
        out.push_back(std::move(m));
    });
    return out;
}
