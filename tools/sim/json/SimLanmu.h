#pragma once
// What the columns tab asks of the service beyond its documents: a tab's
// list of any length, the filtered catalogue in pages, and the lookup of
// each column's latest episode.
#include <ctime>
#include <string>

#include "SimQuery.h"

namespace simjson {

// "/json/lanmu/tab.json?n=N[&big=1][&odd=1]": a recommendation list of N
// columns (ids "lm<N>x<i>"), with a big-image item when big=1; odd=1 gives
// item 2 its own list address and hides item 3 ("isShow" "0").
// "/json/dianbo/vset.json?...&lanmu=1&p=P&n=20[&zm=L]...": page P of a
// catalogue whose size the letter chooses ("" or none 45, "A" 40, "B" 9,
// "Z" 0, any other 45); a page past the end is empty.
// "/json/dianbo/vlist.json?...&vsid=c,b,a&...&g=1": the latest episode of
// each known column id, in the order asked; unknown ids are left out.
// "/json/lanmu/list.json?...&id=I&st=D&et=D": a column's episodes of day D
// (three on 20261213, a non-JSON page on 20261201, none on 20261210 and
// after today on the service's clock (UTC+8) at now, two on any other day).
// The tab's columns are columns ("columnSo" 1): their highlights are their
// past episodes by date. False for any other request.
bool LanmuServe(const std::string& path, const QueryList& query, const std::string& base, time_t now,
                std::string* body);

// Each of these columns and episodes names a picture of its own,
// "poster/lanmu-...jpg" (a column's still, its latest episode's, a past
// episode's); their title and second line, false for another name.
bool LanmuPictureText(const std::string& key, std::string* title, std::string* second);

} // namespace simjson
