/*
 * Covers the player's construction, its teardown and its delayed calls. Delayed work is kept in
 * one timer slot per kind, and the run loop also knows the player as its target, so it can be
 * cancelled singly or all at once. The destructor relies on this and then clears the plain
 * pointers that longer-lived objects hold to the player.
 */
#include "PlayerViewController.h"

#include "foundation/NotificationCenter.h"
#include "ui/Nib.h"
#include "ui/TableView.h"

// These three are shared by the whole program and not kept per player.
int eventId = 0;
int gPlayerOldIndex = 0;
ui::Rect gPlayerViewOldFrame;

PlayerViewController::PlayerViewController(PlayerModelPtr model)
    : ui::ViewController(kNibName), _model(std::move(model))
{
    // The nib's name is registered by the first player and found by later ones.
    if (!ui::Nib::exists(kNibName))
        registerNib();
}

PlayerViewController::~PlayerViewController()
{
    // A player dropped without its close leaves nothing behind that could
    // call it.
    cancelAllDelayed();
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // An alert may outlive its player: its answer then goes nowhere.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->delegate == this)
            alert->delegate = nullptr;
    for (const auto& g : {singleRecognizer, doubleRecognizer})
        if (g) {
            g->setDelegate(nullptr);
            g->removeTarget(nullptr);
        }
    if (panRecognizer) {
        panRecognizer->setDelegate(nullptr);
        panRecognizer->removeTarget(nullptr);
    }
    if (panRecognizer && panRecognizer->view())
        panRecognizer->view()->removeGestureRecognizer(panRecognizer.get());
    // Tables, recognizers and bars are shared objects that others may still hold, so their way
    // back to the player is cut; they may also be null.
    for (const auto& t : {zhiboTableView, dianboXuanjiTableView, zhiboEPGTableView, dianboTableView})
        if (t) {
            t->setDataSource(nullptr);
            t->setDelegate(nullptr);
        }
    if (progressBar)
        progressBar->delegate = nullptr;
    if (volumSlider)
        volumSlider->delegate = nullptr;
}

std::shared_ptr<PlayerViewController> PlayerViewController::self()
{
    // Needs a shared_ptr that already owns the player, so it must not be called from the
    // constructor or destructor.
    return std::static_pointer_cast<PlayerViewController>(shared_from_this());
}

std::function<void(bool)> PlayerViewController::whileAlive(std::function<void(bool)> fn)
{
    // Held weakly so that a waiting completion does not keep the player alive; once it is gone, fn
    // is skipped. The lock keeps it alive while fn runs.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    return [weak, fn = std::move(fn)](bool finished) {
        if (auto alive = weak.lock())
            fn(finished);
    };
}

void PlayerViewController::performAfter(Delayed kind, double seconds, std::function<void()> fn)
{
    fnd::RunLoop& loop = fnd::RunLoop::main();
    fnd::Timer& slot = m_delayed[(size_t)kind];
    // At most one call per kind waits: asking for 3 seconds at time 0 and again at time 2 runs
    // only the second, at 5.
    loop.cancel(slot);
    slot = loop.postAfter(seconds, std::move(fn), this);
}

void PlayerViewController::cancelPerform(Delayed kind)
{
    fnd::RunLoop::main().cancel(m_delayed[(size_t)kind]);
}

bool PlayerViewController::isPending(Delayed kind) const
{
    return m_delayed[(size_t)kind].isValid();
}

void PlayerViewController::cancelAllDelayed()
{
    // Reaches what performAfter posted, as that passes this as its target; the progress timer is
    // stopped separately.
    fnd::RunLoop::main().cancelTarget(this);
    updatePlayProgressTimer.invalidate();
}
