#pragma once
// The favourites screen opened on a store of 10,000 live-channel favourites
// (favourites_list.cpp); prints its figures.
void favouritesListBench();
