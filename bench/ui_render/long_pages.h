#pragma once
// A page of 100,000 sets on the columns tab and on the on-demand tab
// (long_pages.cpp); prints both tabs' figures.
void longPagesBench();
