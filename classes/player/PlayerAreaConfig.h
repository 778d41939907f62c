#pragma once
// The regional rules of a live channel: which of time-shift, the adaptive
// stream, the high-definition stream and the peer-to-peer start the viewer's
// area allows, from the channel's restriction record and the stored area.
#include <string>

struct PlayerModel;
class RestrictModel;

struct AreaConfig {
    bool allowTS = false;
    bool allowStreamAdjust = false;
    bool allowStreamGaoqing = false;
    bool defaultStreamP2P = true;

    bool operator==(const AreaConfig&) const = default;
};

// The flags for a channel's record (null: none) and the viewer's stored
// area ("" when none). sd 1 turns high definition on even without an area;
// lb 1 tests lb_area for time-shift; db 1 tests db_area (adaptive) and
// multi_area (peer-to-peer start, on by default).
AreaConfig checkAreaConfig(const RestrictModel* record, const std::string& area);
// The same, written into the record's four flags.
void checkAreaConfig(PlayerModel& model, const RestrictModel* record, const std::string& area);
// The same with the channel's record looked up by model.channelId and the
// area read from the user default "kRestrictIPArea".
void checkAreaConfig(PlayerModel& model);
