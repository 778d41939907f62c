#pragma once
// One video set in a list (recommended sets, live recommendations, the
// on-demand tab's lists). A plain record: a new one has empty texts and
// zero numbers.
#include <memory>
#include <string>

namespace fnd {
class Json;
}

struct DianboListModel;
using DianboListModelPtr = std::shared_ptr<DianboListModel>;

struct DianboListModel {
    std::string title;
    std::string imgUrl;
    std::string extra; // brief, play description, or the line under a live recommendation
    int order = 0;
    std::string vsetType;
    std::string vsetId;
    std::string vsetPageid;
    int columnSo = 0;
    std::string shareUrl;
    std::string cd, zy, bj, dy;
    int js = 0;
    std::string nf, yz, fl, sbsj, desc;
    std::string listUrl;
    // Filled by the list screens themselves.
    std::string lastedImgUrl;
    std::string lastedTitle;

    // One set of a recommendation list (an element of "bigImg" or
    // "itemList"): title, picture from imgKey, brief, type, ids, share
    // address and list address; a set with a list address is named by the
    // MD5 of it. Facets stay empty.
    static DianboListModelPtr fromRecommendation(const fnd::Json& item, int order, const char* imgKey);
};
