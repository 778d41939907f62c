// The start-up documents the delegate keeps: the area restrictions
// ("piphone_url"), the viewer's area ("pmode_url") and the ad templates
// ("adios_url"). The start-up requests them and repeats failed ones.
#include <algorithm>

#include "ADListModel.h"
#include "AppDelegate.h"
#include "RestrictModel.h"
#include "foundation/UserDefaults.h"

bool AppDelegate::restrictDataDidArrive(const fnd::Json& json)
{
    if (json.isNull())
        return false;
    RestrictModel::parserRestrict(json);
    return true;
}

bool AppDelegate::ipAreaDataDidArrive(const std::string& text)
{
    if (text.empty())
        return false;
    // The service answers a line such as area="P|Q|R|S": the value is the
    // piece after the first "=" up to the next one.
    std::string plain = text;
    plain.erase(std::remove(plain.begin(), plain.end(), '"'), plain.end());
    size_t first = plain.find('=');
    if (first == std::string::npos)
        return true;
    size_t second = plain.find('=', first + 1);
    fnd::UserDefaults::standard().setText(
        kRestrictIPArea, plain.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    return true;
}

bool AppDelegate::adListDataDidArrive(const fnd::Json& json)
{
    if (json.isNull())
        return false;
    ADListModel::parserADListModel(json);
    return true;
}
