/*
 * Keeps a stack of child controllers and shows the view of the last one below a navigation bar.
 * The stack-changing methods update m_stack and the child links first, then pass the old top to
 * show, which compares it with the new top and swaps the views. The closing half of that swap
 * waits in m_pendingFinish, run by finishTransition either at once or from a run loop timer. Until
 * the view is loaded only the stack and flags change, and loadView later builds from them.
 */
#include "ui/NavigationController.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/Animation.h"
#include "ui/Screen.h"

namespace ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    // A null root leaves the stack empty. No view is touched here, as loadView puts the top's view
    // in place.
    if (root) {
        addChildViewController(root);
        m_stack.push_back(root);
    }
}

NavigationController::~NavigationController()
{
    // The timer posted by show captures a raw this, so it must not outlive the controller.
    fnd::RunLoop::main().cancelTarget(this);
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    // Looks one level up only: what a presented controller itself presents is not followed.
    return top && top->presentedViewController() ? top->presentedViewController() : top;
}

NavigationBar* NavigationController::navigationBar()
{
    // Called for its effect: m_bar is made in loadView and is null before that.
    view();
    return m_bar.get();
}

void NavigationController::loadView()
{
    auto v = std::make_shared<View>(Screen::main().applicationFrame());
    m_content = std::make_shared<View>(v->bounds());
    m_content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_bar = std::make_shared<NavigationBar>(Rect(0, 0, v->bounds().width(), NavigationBar::kHeight));
    m_bar->setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
    v->addSubview(m_content);
    v->addSubview(m_bar);
    // Must come before layoutContent, which reads the size from view().
    setView(v);
    layoutContent();
    if (ViewController* top = topViewController()) {
        ViewPtr tv = top->view();
        tv->setFrame(m_content->bounds());
        tv->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        m_content->addSubview(tv);
        m_bar->setTitle(top->title());
    }
}

void NavigationController::layoutContent()
{
    // Nothing to lay out until loadView has made the content view and the bar.
    if (!m_content)
        return;
    Rect b = view()->bounds();
    m_bar->setHidden(m_barHidden);
    m_bar->setFrame(Rect(0, 0, b.width(), NavigationBar::kHeight));
    m_content->setFrame(m_barHidden ? Rect(0, 0, b.width(), b.height())
                                    : Rect(0, NavigationBar::kHeight, b.width(), b.height() - NavigationBar::kHeight));
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    // Kept even when the view is not loaded, since loadView applies it through layoutContent.
    m_barHidden = hidden;
    if (!isViewLoaded())
        return;
    if (animated)
        animate(0.2, [this] { layoutContent(); });
    else
        layoutContent();
}

// Runs the closing half of the last show exactly once, whether reached by the timer, by a later
// show or directly for an unanimated change.
void NavigationController::finishTransition()
{
    if (!m_pendingFinish)
        return;
    // Moved out and cleared before the call, so a callback that pushes or pops again finds nothing
    // pending and can store its own closure without destroying the running one.
    auto fn = std::move(m_pendingFinish);
    m_pendingFinish = nullptr;
    m_transitioning = false;
    // When a new show cuts a transition short, the old timer is still queued and would otherwise
    // end the new transition early.
    fnd::RunLoop::main().cancelTarget(this);
    fn();
}

// Expects m_stack to be changed already: from is the former top, and the new top is read from the
// stack.
void NavigationController::show(std::shared_ptr<ViewController> from, bool animated)
{
    // Closes the previous transition first, so its end calls and didShow come before the next
    // willShow.
    finishTransition();
    std::shared_ptr<ViewController> to = m_stack.empty() ? nullptr : m_stack.back();
    // Changes below the top need no view work, as when setViewControllers keeps the same last
    // controller.
    if (from == to || !isViewLoaded())
        return;
    // Captured once, so the end calls match the begin calls even if visibility changes during the
    // animation.
    bool live = isVisible();
    if (delegate && to)
        delegate->willShowViewController(*this, *to, animated);
    if (live) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // The old view leaves at once, also when animated, but only if it still sits in the content
    // view and has not been moved elsewhere.
    if (from && from->isViewLoaded() && from->view()->superview() == m_content.get())
        from->view()->removeFromSuperview();
    if (to) {
        ViewPtr tv = to->view();
        tv->setFrame(m_content->bounds());
        tv->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        m_content->addSubview(tv);
        m_bar->setTitle(to->title());
        if (animated)
            tv->layer().addAnimation(LayerAnimation::transition("push", "fromRight", kTransitionDuration));
    }
    // Holding from and to keeps a popped controller alive until its end call, even if the caller
    // drops the returned pointer.
    m_pendingFinish = [this, from, to, live, animated] {
        if (live) {
            if (from)
                from->endAppearanceTransition();
            if (to)
                to->endAppearanceTransition();
        }
        if (delegate && to)
            delegate->didShowViewController(*this, *to, animated);
    };
    if (animated) {
        m_transitioning = true;
        fnd::RunLoop::main().postAfter(kTransitionDuration, [this] { finishTransition(); }, this);
    } else {
        finishTransition();
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated)
{
    // A controller can stand in the stack once, so pushing one already there does nothing.
    if (!vc || std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end())
        return;
    std::shared_ptr<ViewController> from = m_stack.empty() ? nullptr : m_stack.back();
    addChildViewController(vc);
    m_stack.push_back(vc);
    show(from, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    if (m_stack.size() <= 1)
        return nullptr;
    std::shared_ptr<ViewController> popped = m_stack.back();
    m_stack.pop_back();
    popped->removeFromParentViewController();
    show(popped, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc,
                                                                                     bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](const auto& p) { return p.get() == vc; });
    if (it == m_stack.end())
        return {};
    // Copied before the erase to keep the controllers alive. With A, B, C, D and vc = B, popped is
    // C, D in stack order, D is the from passed to show, and A, B remain.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    if (popped.empty())
        return popped;
    std::shared_ptr<ViewController> from = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    for (auto& p : popped)
        p->removeFromParentViewController();
    show(from, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> stack, bool animated)
{
    std::shared_ptr<ViewController> from = m_stack.empty() ? nullptr : m_stack.back();
    // Only controllers absent from the new stack are detached; those in both remain children.
    for (auto& old : m_stack)
        if (std::find(stack.begin(), stack.end(), old) == stack.end())
            old->removeFromParentViewController();
    std::erase(stack, nullptr);
    for (auto& vc : stack)
        addChildViewController(vc);
    m_stack = std::move(stack);
    show(from, animated);
}

} // namespace ui
