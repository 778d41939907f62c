#pragma once
// Values of the push-server client in the user-defaults store, written
// through to its file at once.
#include <string>

#include "foundation/Json.h"

class vulSettings {
public:
    static vulSettings& sharedInstance();
    fnd::Json settingsForKey(const std::string& key) const;
    void setSettings(const fnd::Json& value, const std::string& key);

private:
    vulSettings() = default;
};
