/*
 * Gathers the device, network, version and settings values and joins them with the caller's into
 * one parameter text. Caller values and device parts pass through one helper that escapes and
 * shortens them, while an absent value skips it and is formatted as a null object. The tablet flag
 * is shared state: reading the model sets it, and the device text depends on it.
 */
#include "LiveStatistics.h"

#include "AppUtily.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"

namespace {

// Bytes of the UTF-8 character that starts with lead (1 for a stray byte).
size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return 3;
    // Continuation bytes and 0xC0 or 0xC1, which cannot start a character, fall through to 1, so
    // the scan still moves forward.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

// One value as the engine's pair syntax can carry it, at most max bytes.
std::string pairValue(const std::string& text, size_t max)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        std::string unit;
        if (text[at] == '&') {
            unit = "%26";
            at += 1;
        } else if (text[at] == '\0') {
            unit = "%00";
            at += 1;
        } else {
            // A character cut short by the end of the text counts only the bytes that are there.
            size_t n = std::min(utf8Length((unsigned char)text[at]), text.size() - at);
            unit = text.substr(at, n);
            at += n;
        }
        // The limit counts escaped bytes and never splits a unit: with 199 of 200 bytes used, an
        // '&' would need three more, so the value ends at 199. Nothing after the first unit that
        // does not fit is taken.
        if (out.size() + unit.size() > max)
            break;
        out += unit;
    }
    return out;
}

fnd::FormatArg arg(const StatText& v, size_t max = kStatisticsValueMax)
{
    return v ? fnd::FormatArg(pairValue(*v, max)) : fnd::FormatArg(nullptr);
}

} // namespace

std::string LiveStatistics::getDeviceVersion()
{
    std::string model = AppUtily::getMachineInfo();
    bIpad = model.find("iPad") != std::string::npos;
    return model;
}

StatText LiveStatistics::NetworkSelect()
{
    switch (AppUtily::getNetworkStatus()) {
    case 1:
        return "wifi";
    case 2:
        return "3G";
    default:
        return std::nullopt;
    }
}

std::string LiveStatistics::getGSInfor(const StatText& ch, const StatText& tag, const StatText& cdn,
                                       const StatText& url, bool isLive, const StatText& playType,
                                       const StatText& ed7, const StatText& wch, const StatText& n)
{
    // The model first: it decides the tablet name.
    std::string model = getDeviceVersion();
    // The parts are escaped and cut one by one here, so the joined text goes into the result as it
    // is and may be longer than the limit for a single value.
    std::string ed = fnd::format("%@~%@~%@~%@~%@~-~%@~-~-~-~", bIpad ? "Qiro(HD)_IOS" : "Qiro_IOS",
                                 arg(AppUtily::getQiroVersion()), arg(NetworkSelect()), arg(model), arg(playType),
                                 arg(ed7));
    // With npos as the limit the two settings are escaped but never shortened.
    std::string vp = pairValue(fnd::Settings::get("report_vp"), std::string::npos);
    std::string sp = pairValue(fnd::Settings::get("report_sp"), std::string::npos);
    // The fallback from n to ch tests presence only: an n that is present but empty stays empty.
    return "&vp=" + vp + "&sp=" + sp +
           fnd::format("&gscm=%@&on=%@&n=%@&ch=%@&ed=%@&cdn=%@&pf=%@&os=%@&u=%@&tg=%@&wch=%@",
                       isLive ? "lvpl" : "vopl", kStatisticsPlayerName, arg(n ? n : ch), arg(ch), ed, arg(cdn), "IOS",
                       "IOS", arg(url), arg(tag), arg(wch));
}
