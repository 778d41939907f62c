#pragma once
// Stand-in until the browsing tabs are built: the live tab's root screen (tab 0). Only what the
// application core uses: creation with the interface file "ZhiboViewController".
#include <string>

#include "IPhoneBaseViewController.h"

class ZhiboViewController : public IPhoneBaseViewController {
public:
    explicit ZhiboViewController(const std::string& nibName = "ZhiboViewController") : IPhoneBaseViewController(nibName) {}
    const char* className() const override { return "ZhiboViewController"; }
};
