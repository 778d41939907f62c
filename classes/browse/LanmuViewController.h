#pragma once
// Stand-in until the browsing tabs are built: the programme-columns tab's root screen (tab 1). Only what the
// application core uses: creation with the interface file "LanmuViewController".
#include <string>

#include "IPhoneBaseViewController.h"

class LanmuViewController : public IPhoneBaseViewController {
public:
    explicit LanmuViewController(const std::string& nibName = "LanmuViewController") : IPhoneBaseViewController(nibName) {}
    const char* className() const override { return "LanmuViewController"; }
};
