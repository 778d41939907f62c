/*
 * Reads the recommendation home's replies into section descriptions and entries, leaving hidden
 * items out. The base reply gives both the banner entries ("bigImg") and the section descriptions
 * ("itemList"), while a section's own reply gives its entries under that same "itemList" path. The
 * caller must therefore match the function to the reply, since the path cannot tell them apart.
 */
#include "DianboListTJModel.h"

#include "ReplyItems.h"

namespace {

enum class EntryKind { Banner, Section };

// Reads banner and section entries alike; kind merely decides which extra field is taken. The
// other one, pcUrl or lastVideo, keeps its empty default.
std::vector<DianboListTJModelPtr> entries(const fnd::Json& list, EntryKind kind)
{
    std::vector<DianboListTJModelPtr> out;
    forEachObjectItem(list, [&](const fnd::Json& item, size_t) {
        if (isHiddenItem(item))
            return;
        auto m = std::make_shared<DianboListTJModel>();
        m->title = item.textOf("title");
        if (kind == EntryKind::Section)
            m->lastVideo = item.textOf("lastVideo");
        m->brief = item.textOf("brief");
        m->imgUrl = item.textOf("imgUrl");
        m->vsetType = item.textOf("vsetType");
        m->vtype = intMember(item, "vtype");
        m->vid = item.textOf("vid");
        m->vsetId = item.textOf("vsetId");
        m->shareUrl = item.textOf("shareUrl");
        m->columnSo = intMember(item, "columnSo");
        m->vsetPageid = item.textOf("vsetPageid");
        m->order = intMember(item, "order");
        if (kind == EntryKind::Banner)
            m->pcUrl = item.textOf("pcUrl");
        out.push_back(std::move(m));
    });
    return out;
}

} // namespace

std::vector<DianboListTJItemListModelPtr> DianboListTJItemListModel::parserDianboListTJItemListModel(
    const fnd::Json& reply)
{
    std::vector<DianboListTJItemListModelPtr> out;
    // Hidden sections are dropped without a trace, so an index into the result can differ from the
    // element's index in the reply: with element 0 hidden, element 1 becomes result 0.
    forEachObjectItem(reply["data"]["itemList"], [&](const fnd::Json& item, size_t) {
        if (isHiddenItem(item))
            return;
        auto m = std::make_shared<DianboListTJItemListModel>();
        m->title = item.textOf("title");
        m->listUrl = item.textOf("listUrl");
        m->type = intMember(item, "type");
        out.push_back(std::move(m));
    });
    return out;
}

std::vector<DianboListTJModelPtr> DianboListTJModel::parserDianboListTJBigImgData(const fnd::Json& reply)
{
    return entries(reply["data"]["bigImg"], EntryKind::Banner);
}

std::vector<DianboListTJModelPtr> DianboListTJModel::parserDianboListTJListData(const fnd::Json& reply)
{
    return entries(reply["data"]["itemList"], EntryKind::Section);
}
