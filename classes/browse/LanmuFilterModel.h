#pragma once
// A titled sub-list of a programme-column category, or an entry of the
// on-demand tab's sort row (type 1 "最热", 2 "最新"; 0 from the parser).
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"

struct LanmuFilterModel;
using LanmuFilterModelPtr = std::shared_ptr<LanmuFilterModel>;

struct LanmuFilterModel {
    std::string listUrl;
    std::string title;
    int type = 0;

    // One record per element of "data" ("title", "listUrl"), type 0.
    static std::vector<LanmuFilterModelPtr> parserFilterModel(const fnd::Json& reply);
};
