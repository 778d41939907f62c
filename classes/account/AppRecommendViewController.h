#pragma once
// Stand-in until accounts and the side screens are built: the app-recommendation screen. Only what
// the application core uses: creation with the interface file
// "AppRecommendViewController" and the back action (the base one, then a pop).
#include <string>

#include "StandInScreens.h"

class AppRecommendViewController : public PushedStandInScreen {
public:
    explicit AppRecommendViewController(const std::string& nibName = "AppRecommendViewController") : PushedStandInScreen(nibName) {}
    const char* className() const override { return "AppRecommendViewController"; }
};
