/*
 * Keeps a process-wide table of builder functions by name and runs them on request, counting the
 * loads of each name. The table and the counts are separate maps in one registry, used without a
 * lock.
 */
#include "ui/Nib.h"

#include <map>

namespace ui {

namespace {

struct Registry {
    std::map<std::string, Nib::Builder> builders;
    std::map<std::string, int> loads;
};

Registry& registry()
{
    // Made on first use and never deleted, so it can be used during static construction and
    // destruction.
    static auto* r = new Registry();
    return *r;
}

} // namespace

void Nib::registerBuilder(const std::string& name, Builder builder)
{
    registry().builders[name] = std::move(builder);
}

void Nib::unregisterBuilder(const std::string& name)
{
    registry().builders.erase(name);
}

bool Nib::exists(const std::string& name)
{
    return registry().builders.count(name) > 0;
}

std::vector<std::string> Nib::names()
{
    std::vector<std::string> out;
    for (const auto& [n, b] : registry().builders)
        out.push_back(n);
    return out;
}

NibObjects Nib::load(const std::string& name, Responder* owner)
{
    auto it = registry().builders.find(name);
    if (it == registry().builders.end())
        return {};
    // Counted before the builder runs, and only for registered names. Unregistering a name keeps
    // its count.
    registry().loads[name]++;
    Builder b = it->second; // a builder may register others
    return b(owner);
}

int Nib::loadCount(const std::string& name)
{
    auto it = registry().loads.find(name);
    return it == registry().loads.end() ? 0 : it->second;
}

} // namespace ui
