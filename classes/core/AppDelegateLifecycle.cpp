// Background, foreground and memory warnings: the engine stops in the
// background and starts again in front, where the configuration is asked
// for once more to set the server clock from its reply's date.
#include <cstdio>

#include "AppDelegate.h"
#include "PlayerViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Reachability.h"
#include "media/MoviePlayer.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace {

// A screen whose view is in no view tree any more is let go.
void releaseIfOffScreen(std::shared_ptr<ui::ViewController>& screen)
{
    if (screen && (!screen->isViewLoaded() || !screen->view()->superview()))
        screen.reset();
}

} // namespace

void AppDelegate::applicationWillEnterForeground()
{
    if (!appLanuched)
        return;
    if (std::shared_ptr<PlayerViewController> player = playViewController())
        if (std::shared_ptr<media::MoviePlayer> ad = player->adPlayer)
            if (ad->view()->superview())
                ad->play();
    StopPlaying();
    startWork();
    std::shared_ptr<fnd::Reachability> monitor = reachability;
    fnd::DispatchQueue::global().async([monitor] {
        reachabilityChangedBecauseofDidBecomeActive = true;
        if (monitor)
            monitor->startNotifier();
    });
    // Its own tag: a launch request still waiting keeps its reply.
    requestUrlConfig(nullptr, foregroundConfigTag());
}

void AppDelegate::applicationDidEnterBackground()
{
    fprintf(stderr, "entering the background: the engine stops\n");
    std::shared_ptr<fnd::Reachability> monitor = reachability;
    fnd::DispatchQueue::global().async([monitor] {
        if (monitor)
            monitor->stopNotifier();
    });
    StopPlaying();
}

void AppDelegate::applicationDidReceiveMemoryWarning()
{
    releaseIfOffScreen(ipadGuideViewController);
    releaseIfOffScreen(ipadLoadingViewController);
    releaseIfOffScreen(iphoneGuideViewController);
    releaseIfOffScreen(iphoneLoadingViewController);
    std::shared_ptr<PlayerViewController> player = playViewController();
    if (player && (!player->isViewLoaded() || !player->view()->superview()))
        setPlayViewController(nullptr);
}
