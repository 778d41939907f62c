#pragma once
// The on-demand tab's three list formats read into the shared list record
// (DianboListModel): the recommendation list of a category, the paged
// latest list (also sorted and filtered pages) and the one-page list of a
// category whose kind is "3". Each takes the decoded reply and returns new
// records; a missing or malformed reply gives what could be read, at worst
// nothing. Items whose "isShow" is the text "0" are left out, but the
// position counter still counts them.
#include <vector>

#include "DianboListModel.h"
#include "foundation/Json.h"

struct DianboListParser {
    // "data"/"bigImg" element 0 (order 1, picture "bigImgUrl"), then each
    // element i of "data"/"itemList" (order i + 2, picture "imgUrl").
    static std::vector<DianboListModelPtr> parserDianboListModel(const fnd::Json& reply);
    // Each element i of the top-level "list": order i, with the facets.
    static std::vector<DianboListModelPtr> parserLatestDianboListModel(const fnd::Json& reply);
    // Each element of "data"/"columns"/"items".
    static std::vector<DianboListModelPtr> parseCategory3ListModel(const fnd::Json& reply);
};
