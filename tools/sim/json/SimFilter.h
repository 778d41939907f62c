#pragma once
// The on-demand tab's filter: "/json/dianbo/vset.json?...&cid=C&p=P&n=N"
// with a value for one of the dimensions the category's filter document
// (/json/dianbo/filter/C.json) names ("type": "lx", "dq", ...) answers page P
// of the category's sets that carry every value asked for, N a page:
// {"total": count, "list": [...]}. The category's sets are the lists of its
// page documents (/json/dianbo/vset/cid=C&p=1.json, p=2, ... in order); a
// set carries a value when its field of the dimension's name is that text
// or a list holding it. A value of "" (the dimension's "all") asks nothing;
// with no value at all, or for a category without a filter document, the
// page documents answer as before.
#include <string>

#include "SimQuery.h"

namespace simjson {

// False when the request is not a filtered page; base: this service's
// address (for "{{base}}").
bool FilterServe(const std::string& path, const QueryList& query, const std::string& dataDir,
                 const std::string& base, std::string* body);

} // namespace simjson
