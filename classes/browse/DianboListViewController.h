#pragma once
// Stand-in until the browsing tabs are built: the on-demand tab's root screen (tab 2). Only what the
// application core uses: creation with the interface file "DianboListViewController".
#include <string>

#include "IPhoneBaseViewController.h"

class DianboListViewController : public IPhoneBaseViewController {
public:
    explicit DianboListViewController(const std::string& nibName = "DianboListViewController") : IPhoneBaseViewController(nibName) {}
    const char* className() const override { return "DianboListViewController"; }
};
