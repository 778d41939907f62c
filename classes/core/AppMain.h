#pragma once
// The platform's half of the process entry: what the phone platform does
// for the application delegate. It hands the delegate the application's
// state changes (background, foreground, memory warnings), the push
// registration results, push messages and local notifications, then
// launches it. The program calls it once, after the screens' interface
// files are registered, and runs the main loop.
#include "AppDelegate.h"

// Connects the callbacks (once per process) and calls
// didFinishLaunchingWithOptions with options on the main loop.
bool applicationMain(const LaunchOptions& options = {});
