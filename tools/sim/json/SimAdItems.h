#pragma once
// The ad server's pre-roll and pause items, as the start-up document's
// ad templates (data/json/ad/adtemplate.json) address them:
//   GET /ad/live/call   the first live pre-roll: clip /hls/ad/a0 (3 s),
//                       "duration" "15" (a text)
//   GET /ad/live/call2  the second: clip /hls/ad/a1 (2 s), "duration" 10
//   GET /ad/vod/call    the on-demand pre-roll: clip /hls/ad/a1, 10
//   GET /ad/live/pause, /ad/vod/pause   the pause picture /img/ad/pause.png
//   GET /ad/track       a tracking address: {"ok": true}
// A pre-roll item: {"click", "url", "duration", "events": [{"time": 0,
// "url"}, {"time": 2.7, "url"}, {"time": -1, "url"}]}, each tracking
// address /ad/track?e=start|mid|end&i=<clip>; a pause item: {"click",
// "url", "events": [{"url": /ad/track?e=pause}]}. Every address is this
// service's. Odd replies are canned ones (/_sim/route); requests are logged
// and faults apply like every route.
#include <string>

namespace simjson {

bool SimAdHandles(const std::string& path);
// The status and JSON body of the reply; base: this service's address.
int SimAdServe(const std::string& path, const std::string& base, std::string* reply);

} // namespace simjson
