#pragma once
// The on-demand tab's home of 20 sections and a category list of 1,000 sets
// on the real screen object (dianbo_lists.cpp); prints its figures.
void dianboListsBench();
