#pragma once
// A category's filter dimensions and their options. A dimension has its
// caption, its query-parameter name (type) and its options (never empty);
// an option has its caption, its query-parameter value (type) and, for
// categories of kind "3", its complete list address.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"

struct ShaixuanModel;
using ShaixuanModelPtr = std::shared_ptr<ShaixuanModel>;

struct ShaixuanModel {
    std::string title;
    std::string type;
    std::vector<ShaixuanModelPtr> lists; // a dimension's options
    std::string listUrl;                 // an option's list address

    // The dimensions of "data" ("title", "type", "items" of "title",
    // "stype", "listUrl"). A dimension without options is left out, so
    // dimension indices count only the kept ones.
    static std::vector<ShaixuanModelPtr> parserShaixuanModel(const fnd::Json& reply);
};
