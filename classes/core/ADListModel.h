#pragma once
// Ad templates: the pre-roll and pause ad addresses the service hands out
// at start-up (the ad-template document), kept in one process-wide object,
// with the ad items of the current play that the player fills in. Only
// http and https templates are kept. Main loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"

// A pre-roll item of the current play.
struct ADPlayerModel {
    std::string clickUrl;            // "click"
    int duration = 0;                // seconds
    std::string playUrl;             // "url": the ad video
    std::vector<fnd::Json> events;   // tracking events ("time", "url")
};
using ADPlayerModelPtr = std::shared_ptr<ADPlayerModel>;

// The pause-ad item of the current play.
struct ADPauseModel {
    std::string clickUrl;
    std::string playUrl; // the image
    std::vector<fnd::Json> events;
};
using ADPauseModelPtr = std::shared_ptr<ADPauseModel>;

class ADListModel {
public:
    static ADListModel& sharedInstance();

    // Templates with the player's placeholders ("{random}", "{channel}",
    // "{catalog}", "{videosetid}", "{videoid}", "{duration}").
    std::vector<std::string> vodCalls;  // on-demand pre-rolls
    std::vector<std::string> vodAfters; // on-demand post-rolls (kept, unused)
    std::optional<std::string> vodPauses = std::string(); // nullopt: none
    std::vector<std::string> liveCalls;
    std::optional<std::string> livePauses = std::string();

    // The current play's items, kept by the player.
    std::vector<ADPlayerModelPtr> adPlayerModelArray;
    ADPauseModelPtr adPauseModel = std::make_shared<ADPauseModel>();
    // Summed in 64 bits: the items' own figures are the ad server's.
    int64_t adPlayerModelTotleTime = 0;

    // Fills the shared object from the document's "qiro_iphone": each
    // list's "url"s are appended in order (never cleared, so a second
    // document adds to the first); the pause templates are replaced, and are
    // absent when their key is missing or not a usable address. Elements
    // without an http(s) "url" are skipped.
    static void parserADListModel(const fnd::Json& document);

    // Whether a template may be requested: an http or https address ("" is
    // no template).
    static bool isUsableTemplate(const std::string& url);

private:
    ADListModel() = default;
};
