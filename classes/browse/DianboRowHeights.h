#pragma once
// The height an on-demand item row gives a title (system font 18 wrapped to
// a width), found without laying out most titles: a long page measures
// every row when it arrives.
#include <string>

namespace dianbo_rows {

// floor of the title's height at width, exact whenever it is at most cap;
// for a title that surely takes three lines or more, some value above cap.
// 0 for an empty title.
double flooredTitleHeight(const std::string& title, double width, double cap);

} // namespace dianbo_rows
