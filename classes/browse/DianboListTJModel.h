#pragma once
// The on-demand recommendation home: its section descriptions and the
// entries of its banner and of each section.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"

struct DianboListTJItemListModel;
using DianboListTJItemListModelPtr = std::shared_ptr<DianboListTJItemListModel>;
struct DianboListTJModel;
using DianboListTJModelPtr = std::shared_ptr<DianboListTJModel>;

// One section of the home.
struct DianboListTJItemListModel {
    std::string title;   // header text
    std::string listUrl; // the section's entries
    int type = 0;        // 1, 3, 4, 6 landscape rows; 2 portrait rows

    // One per element of "data"/"itemList" that is shown, in order.
    static std::vector<DianboListTJItemListModelPtr> parserDianboListTJItemListModel(const fnd::Json& reply);
};

// One entry of the banner or of a section.
struct DianboListTJModel {
    std::string title;
    std::string lastVideo; // section entries only (kept, not shown)
    std::string brief;
    std::string imgUrl;
    std::string vsetType; // kind text shown on the entry
    int vtype = 0;        // 1 a video, 2/3/4/6 a set, 7 a web page, else nothing
    std::string vid;
    std::string vsetId;
    std::string shareUrl;
    int columnSo = 0;
    std::string vsetPageid;
    int order = 0;
    std::string pcUrl; // banner entries only: the page of vtype 7

    // The shown elements of the base data's "data"/"bigImg" (with pcUrl).
    static std::vector<DianboListTJModelPtr> parserDianboListTJBigImgData(const fnd::Json& reply);
    // The shown elements of a section reply's "data"/"itemList" (with lastVideo).
    static std::vector<DianboListTJModelPtr> parserDianboListTJListData(const fnd::Json& reply);
};
