/*
 * Reads and writes JSON values by key in the standard user defaults, keeping no copy of its own.
 */
#include "vulSettings.h"

#include "foundation/UserDefaults.h"

vulSettings& vulSettings::sharedInstance()
{
    static vulSettings* settings = new vulSettings();
    return *settings;
}

fnd::Json vulSettings::settingsForKey(const std::string& key) const
{
    return fnd::UserDefaults::standard().object(key);
}

void vulSettings::setSettings(const fnd::Json& value, const std::string& key)
{
    fnd::UserDefaults::standard().set(key, value);
    // Without this the write would wait for a later synchronize.
    fnd::UserDefaults::standard().synchronize();
}
