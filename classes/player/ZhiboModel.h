#pragma once
// One live channel as the channel lists deliver it.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"

struct ZhiboModel;
using ZhiboModelPtr = std::shared_ptr<ZhiboModel>;

struct ZhiboModel {
    std::string channelId;
    std::string p2pUrl; // the channel's code for the stream service and the engine
    std::string title;
    std::string logoUrl;  // "channelImg"
    std::string thumbUrl; // "imgUrl"
    std::string liveUrl;
    std::string shareUrl;
    std::string letter;  // "initial": the letter index's key
    std::string autoImg; // "1": the list shows a live still
    // What is on air now: filled by the screens' now-playing lookups.
    std::string livingTitle;
    int livingNowDuration = 0;
    int livingTotalDuration = 0;

    // The items of reply["data"]["items"] in order, leaving out those whose
    // "isShow" is the text "0" (the number 0 does not hide). A reply of
    // another shape gives no channels; items that are not objects are
    // skipped. type: the list's kind, unused.
    static std::vector<ZhiboModelPtr> parserZhiboModel(int type, const fnd::Json& reply);
};
