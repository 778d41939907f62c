#pragma once
// What the browsing tabs' banners share: the ad units' prefix
// "/<account code>/tesk_qiro/" (also the "pr" extra) and the extras of a
// request, built in the order pr, p1, p2 and ending at the first missing
// value (without an ad id only "pr" goes).
#include <map>
#include <optional>
#include <string>

#include "IPhoneLoadingViewController.h"
#include "foundation/Settings.h"

namespace browse {

inline std::string adUnitPrefix()
{
    return "/" + fnd::Settings::get(kSettingAdAccountCode) + "/tesk_qiro/";
}

inline std::map<std::string, std::string> adExtras(const std::optional<std::string>& adId)
{
    std::map<std::string, std::string> extras{{"pr", adUnitPrefix()}};
    if (adId) {
        extras["p1"] = *adId;
        extras["p2"] = "";
    }
    return extras;
}

} // namespace browse
