#pragma once
// What the player puts into request addresses and hands to the movie
// player: query values escaped, outside stream addresses checked, and the
// engine's local playlist recognised. (Request tags come from
// Request::newTag, which never repeats one.)
#include <string>

// A value for a query: everything but letters, digits and "-._~" escaped.
std::string queryValue(const std::string& text);

// An address from a service reply that the movie player may be given: an
// absolute http or https address that is not on the engine's local server
// (whose commands no outside reply may reach).
bool isOutsideStreamUrl(const std::string& url);

// The engine's local playlist of the channel: an http address whose path is
// /plug_in/M3u8Mod/LiveStream.m3u8 and whose ChannelID is the code as the
// engine driver writes it into the address (unescaped).
bool isEngineLivePlaylist(const std::string& url, const std::string& channelCode);
