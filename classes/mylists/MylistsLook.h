#pragma once
// What the personal lists (favourites, play history) share: the texts by
// key, the system-version switch of their top bars, and the three edit
// buttons they put in the top bar (edit; clear and cancel while editing).
#include <functional>
#include <memory>
#include <string>

#include "ui/AlertView.h"
#include "ui/Button.h"

namespace mylists {

std::string text(const char* key);
// System 7.0 or later: a 60-point top bar with its buttons at y 30.
bool fromSeven();
double topButtonY();

// A set's highlights address: its episodes address with every "em=01"
// made "em=02".
std::string jingxuanAddress(const std::string& setUrl);

// Alerts still showing stop calling a delegate that goes.
void forgetAlerts(const ui::AlertViewDelegate* delegate);

struct EditButtons {
    std::shared_ptr<ui::Button> edit, cancel, clear;
};
// The three buttons in the top bar, edit shown, cancel and clear hidden,
// each calling its action on touch-up-inside.
EditButtons makeEditButtons(ui::View& topBar, double screenWidth, std::function<void()> onEdit,
                            std::function<void()> onCancel, std::function<void()> onClear);

} // namespace mylists
