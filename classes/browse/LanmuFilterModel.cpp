/*
 * Turns the "data" items of a reply into shared title and address records, leaving each record's
 * type at its default 0.
 */
#include "LanmuFilterModel.h"

#include "ReplyItems.h"

std::vector<LanmuFilterModelPtr> LanmuFilterModel::parserFilterModel(const fnd::Json& reply)
{
    std::vector<LanmuFilterModelPtr> out;
    forEachObjectItem(reply["data"], [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<LanmuFilterModel>();
        m->title = item.textOf("title");
        m->listUrl = item.textOf("listUrl");
        out.push_back(std::move(m));
    });
    return out;
}
