#pragma once
// Stand-in until sharing is built: the share sheet. Only what the player
// uses: made with the interface file "ShareViewController"; while its view
// is in a view tree the player does not follow the device's rotation.
#include <string>

#include "ui/ViewController.h"

class ShareViewController : public ui::ViewController {
public:
    explicit ShareViewController(const std::string& nibName = "ShareViewController") : ui::ViewController(nibName) {}
    const char* className() const override { return "ShareViewController"; }
};
