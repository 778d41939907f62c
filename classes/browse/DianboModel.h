#pragma once
// One category tab of the on-demand screen, from the home's base data.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

struct DianboModel;
using DianboModelPtr = std::shared_ptr<DianboModel>;

struct DianboModel {
    std::string thumbUrl;  // "imgUrl" (kept, not shown)
    std::string title;     // "title"
    std::string detailUrl; // "listUrl": the tab's own list
    std::string bigImgUrl; // "bigImgUrl" (kept, not shown)
    std::string cid;       // "cid"; "LANMU=1" in any case marks the column tab
    std::string category;  // "category"; "3" marks a one-page list
    // "adid"; absent stays apart from "": the ads' extra parameters end at
    // the first missing value.
    std::optional<std::string> adId;
    int showMode = 0; // 1 exactly when "category" is the text "1"

    // The synthesised first tab ("推荐", cid "tuijian", its list the
    // configuration entry "tjindex_url" as it reads now), then one tab per
    // element of "data"/"categoryList", in order; never empty.
    static std::vector<DianboModelPtr> parserNEWDianbo(const fnd::Json& reply);
};
