#pragma once
// Stand-in until accounts and the side screens are built: the account screen. Only what
// the application core uses: creation with the interface file
// "LoginViewController" and the back action (the base one, then a pop).
#include <string>

#include "StandInScreens.h"

class LoginViewController : public PushedStandInScreen {
public:
    explicit LoginViewController(const std::string& nibName = "LoginViewController") : PushedStandInScreen(nibName) {}
    const char* className() const override { return "LoginViewController"; }
};
