/*
 * Converts between fnd::Json values and text; text that fails to parse yields a default value.
 */
#include "vulJson.h"

vulJson& vulJson::sharedInstance()
{
    static vulJson* json = new vulJson();
    return *json;
}

std::string vulJson::jsonFromDic(const fnd::Json& value) const
{
    return value.dump();
}

fnd::Json vulJson::jsonToDic(const std::string& text) const
{
    return fnd::Json::parse(text).value_or(fnd::Json());
}
