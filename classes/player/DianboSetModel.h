#pragma once
// One episode of an on-demand set, and the parsers of the set's episode
// and highlight replies.
#include <memory>
#include <string>

#include "foundation/Json.h"

struct PlayerModel;
struct DianboSetModel;
using DianboSetModelPtr = std::shared_ptr<DianboSetModel>;

struct DianboSetModel {
    std::string title;
    std::string vid;
    std::string playRequestUrl; // the play data: "dianbo_url" + "pid=" + vid
    std::string shareUrl;
    std::string imgUrl;
    float totalDuration = 0; // seconds; 0 when the reply gives none
    float curDuration = 0;   // the play position, advanced by the player

    // The episodes of a set reply: model.dianboSets and
    // model.dianboJingxuanDatas become new lists. Items come from "video"
    // when the reply has that key (keys t, vid, url, imgUrl/img, len, em),
    // else from "data"."itemList" (title, itemId, shareUrl, imgUrl/img, len,
    // em). An "em" of "cm02" in any case goes to the highlights, anything
    // else to the episodes. Containers of another kind give no items, and
    // items that are not objects are skipped.
    static void parserDianboSetModel(const fnd::Json& reply, PlayerModel& model);
    // The same for the second, highlights step: only dianboJingxuanDatas
    // becomes a new list; other items are appended to the episodes held.
    static void parserDianboJingxuanModel(const fnd::Json& reply, PlayerModel& model);

    // The configuration entry "dianbo_url" followed by "pid=" and the video
    // id percent-encoded, so that an id cannot add parameters of its own.
    static std::string playRequestUrlFor(const std::string& vid);
    // "h:m:s" as seconds; anything else (numbers, "m:s", "") is 0.
    static float durationOf(const fnd::Json& len);
};
