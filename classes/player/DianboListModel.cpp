/*
 * Fills a list record from one recommendation item, with the caller supplying its position and the
 * key of its picture.
 */
#include "DianboListModel.h"

#include "ReplyItems.h"
#include "foundation/Digest.h"

DianboListModelPtr DianboListModel::fromRecommendation(const fnd::Json& item, int order, const char* imgKey)
{
    auto m = std::make_shared<DianboListModel>();
    m->title = item.textOf("title");
    m->imgUrl = item.textOf(imgKey);
    m->extra = item.textOf("brief");
    m->order = order;
    m->vsetType = item.textOf("vsetType");
    // Provisional: a non-empty list address replaces this id below, so the override must stay
    // after this line.
    m->vsetId = item.textOf("vsetId");
    m->vsetPageid = item.textOf("vsetPageid");
    m->columnSo = intMember(item, "columnSo");
    m->shareUrl = item.textOf("shareUrl");
    m->listUrl = item.textOf("listUrl");
    // The on-demand tab names such sets by their list address.
    if (!m->listUrl.empty())
        m->vsetId = fnd::md5Hex(m->listUrl);
    return m;
}
