#pragma once
// The time-shift bar's addresses and the replies it reads as text: values
// percent-encoded into queries, a query joined with "&" to a base that
// already has one, only http(s) addresses used, and the server's clock
// read from its reply.
#include <optional>
#include <string>

#include "foundation/Json.h"

namespace shiyi {

// base, then "?" (or "&" when base already holds a query), then query.
std::string join(const std::string& base, const std::string& query);
// An absolute http or https address.
bool isWebAddress(const std::string& url);

// The channel's stream description.
std::string vdnUrl(const std::string& base, const std::string& channelCode);
// The preview picture of a moment (seconds; the address carries ms).
std::string picUrl(const std::string& base, int time);
// The seven days' guide of a channel.
std::string epgUrl(const std::string& base, const std::string& channelId);
// The copyright check of a moment (seconds).
std::string copyrightUrl(const std::string& base, const std::string& channelCode, int time);
// The time-shift stream from a moment (seconds; the address carries ms).
std::string playUrl(const std::string& base, int time);

// The server's epoch seconds in the time reply: the ten characters that
// begin fifteen before its end, read as a leading integer. nullopt when
// the reply is shorter than that, the value is below 1 or past 32 bits.
std::optional<int> serverTime(const std::string& reply);

// A copyright reply that blocks its moment: {"ack": "yes", "public": "0"
// or 0}.
bool isBlocked(const fnd::Json& reply);

} // namespace shiyi
