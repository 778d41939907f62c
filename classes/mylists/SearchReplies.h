#pragma once
// How the search overlay reads the service's replies: lists that are not
// lists count as empty and their elements that are not objects are
// skipped; a reply can grow a list by a bounded number of entries.
#include <cstddef>
#include <string>
#include <vector>

#include "ZhiboModel.h"
#include "foundation/Json.h"

namespace searchreply {

// Entries taken from one list of one reply.
inline constexpr size_t kMaxReplyItems = 200;
// Videos the content results hold over all their pages (twenty pages of
// 20; every row of the list is built): a total the service claims asks
// for no more.
inline constexpr size_t kMaxListedVideos = 400;

// The objects of a list, at most kMaxReplyItems.
std::vector<fnd::Json> objectsOf(const fnd::Json& list);

// A channel row from a channel record, without programme data.
ZhiboModelPtr channelModel(const fnd::Json& record);

// The programme of a now-playing reply ("t", "s", "e" as times of day on
// the server clock's day, read in UTC) put into the row. Nothing is set
// when a time is missing or unreadable, or the programme has not started;
// the length is not corrected for a programme running past midnight.
void applyNowPlaying(ZhiboModel& model, const fnd::Json& reply);

// An outside image address, when it is http(s); "" otherwise.
std::string imageAddress(const std::string& url);

} // namespace searchreply
