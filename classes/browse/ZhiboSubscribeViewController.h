#pragma once
// Stand-in until the browsing tabs are built: the screen of the user's
// programme reminders, which the centre menu pushes. Only what the
// application core uses: creation with the interface file
// "ZhiboSubscribeViewController" and the back action (the base one, then a
// pop).
#include <string>

#include "StandInScreens.h"

class ZhiboSubscribeViewController : public PushedStandInScreen {
public:
    explicit ZhiboSubscribeViewController(const std::string& nibName = "ZhiboSubscribeViewController")
        : PushedStandInScreen(nibName)
    {
    }
    const char* className() const override { return "ZhiboSubscribeViewController"; }
};
