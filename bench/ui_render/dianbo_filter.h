#pragma once
// The on-demand tab's filter panel built from a reply of many options on
// the real screen object (dianbo_filter.cpp); prints its figures.
void dianboFilterBench();
