/*
 * Passes each call straight to the engine's QaxSettings as C strings, so application and engine
 * work on the same values and nothing is cached here. A key or value holding a NUL character is
 * cut short there by c_str().
 */
#include "foundation/Settings.h"

#include "QaxSettings.h"

namespace fnd {

std::string Settings::get(const std::string& key)
{
    return QaxSettings::Get(key.c_str());
}

long Settings::getInt(const std::string& key)
{
    return QaxSettings::GetInt(key.c_str());
}

bool Settings::known(const std::string& key)
{
    return QaxSettings::Known(key.c_str());
}

int Settings::set(const std::string& key, const std::string& value)
{
    return QaxSettings::Set(key.c_str(), value.c_str());
}

int Settings::load(const std::string& path, std::string* error)
{
    return QaxSettings::Load(path.c_str(), error);
}

int Settings::takeArgs(int* argc, char** argv, std::string* error)
{
    return QaxSettings::TakeArgs(argc, argv, error);
}

void Settings::reset()
{
    QaxSettings::Reset();
}

} // namespace fnd
