#pragma once
// Stand-in until accounts and the side screens are built: the settings screen. Only what
// the application core uses: creation with the interface file
// "SetViewController" and the back action (the base one, then a pop).
#include <string>

#include "StandInScreens.h"

class SetViewController : public PushedStandInScreen {
public:
    explicit SetViewController(const std::string& nibName = "SetViewController") : PushedStandInScreen(nibName) {}
    const char* className() const override { return "SetViewController"; }
};
