// The one alert handler of the delegate. Index 1 is the OK button, index 0
// the cancel button (the only button of alert 10).
#include "AppDelegate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Reachability.h"
#include "net/UrlParts.h"
#include "ui/Application.h"

namespace {
constexpr double kPlayAfterPromptSeconds = 0.1;
}

void AppDelegate::endProcess()
{
    ui::Application::shared().terminate(0);
}

// One handler serves the alerts raised across the delegate, told apart by tag. An index other than
// 1 is a refusal: it ends the process for the cellular launch, and drops willPlayerModel for
// cellular playback.
void AppDelegate::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    switch (alert.tag) {
    case kAlertConfigFailed:
    case kAlertEnd:
        endProcess();
        break;
    case kAlertPlayOrder:
        // Cleared for either button, before playing starts, so the flag does not outlive the
        // alert.
        setIsPlayOrderAlertShow(false);
        if (index == 1)
            playOrderedModel();
        break;
    case kAlertUpdate:
        // Only a web address goes to the system.
        if (index == 1 && net::parseUrl(downloadUrl))
            ui::Application::shared().openURL(downloadUrl);
        break;
    case kAlertLaunchCellular:
        if (index != 1) {
            endProcess();
            break;
        }
        appLanuched = true;
        // Set before the engine start is queued, because StartThread picks the network interface
        // by this flag.
        m_bUse3GNetwork = true;
        // StopPlaying can wait on the start lock, so the restart stays off the main loop; only the
        // configuration request returns to it.
        fnd::DispatchQueue::global().async([this] {
            startEngineAndNotifier();
            fnd::RunLoop::main().post([this] { getUrlConfig(); });
        });
        break;
    case kAlertPlayCellular:
        if (index == 1)
            fnd::RunLoop::main().postAfter(kPlayAfterPromptSeconds, [this] { doPlay(); });
        else
            willPlayerModel.reset();
        break;
    case kAlertPush:
        setIsPlayOrderAlertShow(false);
        if (index == 1)
            handleRemoteNotification();
        break;
    default:
        break;
    }
}
