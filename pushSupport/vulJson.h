#pragma once
// JSON text to and from values, for the push-server client.
#include <string>

#include "foundation/Json.h"

class vulJson {
public:
    static vulJson& sharedInstance();
    std::string jsonFromDic(const fnd::Json& value) const;
    // An object or an array; null for anything else or malformed text.
    fnd::Json jsonToDic(const std::string& text) const;

private:
    vulJson() = default;
};
