/*
 * Turns a filter reply into a two-level tree in which dimensions and options share one struct,
 * keeping the reply's order.
 */
#include "ShaixuanModel.h"

#include "ReplyItems.h"

std::vector<ShaixuanModelPtr> ShaixuanModel::parserShaixuanModel(const fnd::Json& reply)
{
    std::vector<ShaixuanModelPtr> out;
    forEachObjectItem(reply["data"], [&](const fnd::Json& dim, size_t) {
        auto d = std::make_shared<ShaixuanModel>();
        d->title = dim.textOf("title");
        d->type = dim.textOf("type");
        forEachObjectItem(dim["items"], [&](const fnd::Json& item, size_t) {
            auto o = std::make_shared<ShaixuanModel>();
            o->title = item.textOf("title");
            // An option's value comes from "stype" but is stored in type, the field that holds the
            // parameter name in a dimension.
            o->type = item.textOf("stype");
            o->listUrl = item.textOf("listUrl");
            d->lists.push_back(std::move(o));
        });
        if (!d->lists.empty())
            out.push_back(std::move(d));
    });
    return out;
}
