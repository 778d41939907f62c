/*
 * Maps interface-file names to maker functions, which make calls afresh for each request;
 * registering an empty maker removes the name, so stored makers can be called.
 */
#include "ScreenFactory.h"

#include <map>

#include "ui/ViewController.h"

namespace {

// Main loop only, like the screens themselves.
std::map<std::string, ScreenFactory::Maker>& makers()
{
    // Created on first use and never destroyed, so registration doesn't depend on static
    // initialisation order.
    static auto* all = new std::map<std::string, ScreenFactory::Maker>;
    return *all;
}

} // namespace

void ScreenFactory::registerScreen(const std::string& nibName, Maker maker)
{
    if (maker)
        makers()[nibName] = std::move(maker);
    else
        makers().erase(nibName);
}

void ScreenFactory::unregisterScreen(const std::string& nibName)
{
    makers().erase(nibName);
}

bool ScreenFactory::hasScreen(const std::string& nibName)
{
    return makers().count(nibName) > 0;
}

std::shared_ptr<ui::ViewController> ScreenFactory::make(const std::string& nibName)
{
    auto it = makers().find(nibName);
    return it == makers().end() ? nullptr : it->second();
}
