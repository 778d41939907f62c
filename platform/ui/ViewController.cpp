/*
 * Makes a screen's view on first demand, drops it on a memory warning while it is outside a
 * window, and pairs the will and did appearance calls as screens are presented and dismissed.
 * beginAppearanceTransition enters Appearing or Disappearing; endAppearanceTransition settles the
 * state after the animation, or at once without one. Both then pass the step to the controller
 * childForAppearance names. Children and the presented controller are owned by shared_ptr, while
 * the way back is a plain pointer that has to be cleared whenever a link is cut.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

namespace ui {

ViewController::ViewController(std::string nibName) : m_nibName(std::move(nibName)) {}

ViewController::~ViewController()
{
    // runTransition posts with this as the target, so a transition still pending goes with the
    // controller.
    fnd::RunLoop::main().cancelTarget(this);
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    for (auto& c : m_children)
        c->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
}

ViewPtr ViewController::view()
{
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(std::make_shared<View>(Screen::main().applicationFrame()));
        // didReceiveMemoryWarning clears the flag along with the view, so a view built again gets
        // a new viewDidLoad.
        if (!m_didLoad) {
            m_didLoad = true;
            viewDidLoad();
        }
    }
    return m_view;
}

void ViewController::setView(ViewPtr v)
{
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = std::move(v);
    if (m_view)
        m_view->setViewController(this);
}

void ViewController::loadView()
{
    if (m_nibName.empty() || !Nib::exists(m_nibName))
        return;
    NibObjects objects = Nib::load(m_nibName, this);
    // Loading may already have set the view through the owner passed in; otherwise the first View
    // among the loaded objects is taken.
    if (m_view)
        return;
    for (auto& o : objects)
        if (auto v = std::dynamic_pointer_cast<View>(o)) {
            setView(v);
            return;
        }
}

void ViewController::didReceiveMemoryWarning()
{
    if (m_view && !m_view->isInWindow()) {
        setView(nullptr);
        m_didLoad = false;
        viewDidUnload();
    }
}

void ViewController::memoryWarningTree()
{
    auto keep = weak_from_this().lock();
    std::vector<std::shared_ptr<ViewController>> children = m_children;
    for (auto& c : children)
        c->memoryWarningTree();
    if (m_presented)
        m_presented->memoryWarningTree();
    didReceiveMemoryWarning();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // A repeated call in the same direction is ignored, so the will hooks do not run twice.
    // Turning round midway is allowed: Appearing can go to Disappearing without a viewDidAppear in
    // between.
    if (appearing && (m_appearance == Appearance::Shown || m_appearance == Appearance::Appearing))
        return;
    if (!appearing && (m_appearance == Appearance::Hidden || m_appearance == Appearance::Disappearing))
        return;
    m_pendingAnimated = animated;
    m_appearance = appearing ? Appearance::Appearing : Appearance::Disappearing;
    if (appearing) {
        // Loads the view first, so viewDidLoad comes before viewWillAppear.
        view();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    if (ViewController* c = childForAppearance())
        c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Shown;
        m_appearCount++;
        viewDidAppear(m_pendingAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Hidden;
        viewDidDisappear(m_pendingAnimated);
    } else {
        return;
    }
    if (ViewController* c = childForAppearance())
        c->endAppearanceTransition();
}

void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    Application& app = Application::shared();
    app.setStatusBarStyle(preferredStatusBarStyle());
    if (app.isStatusBarHidden() != prefersStatusBarHidden())
        app.setStatusBarHidden(prefersStatusBarHidden());
}

NavigationController* ViewController::navigationController() const
{
    // The search starts at the parent and follows parents only, so a presented controller does not
    // find its presenter's navigation controller this way.
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* n = dynamic_cast<NavigationController*>(p))
            return n;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* t = dynamic_cast<TabBarController*>(p))
            return t;
    return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this || child->m_parent == this)
        return;
    child->removeFromParentViewController();
    child->m_parent = this;
    m_children.push_back(child);
}

void ViewController::removeFromParentViewController()
{
    ViewController* p = m_parent;
    if (!p)
        return;
    auto keep = weak_from_this().lock();
    m_parent = nullptr;
    std::erase_if(p->m_children, [&](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
}

Responder* ViewController::nextResponder() const
{
    // Reads m_view rather than view(), so passing an event along does not load a view. The parent
    // takes over when the view has no superview.
    if (m_view && m_view->superview())
        return m_view->superview();
    return m_parent;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion)
{
    if (!vc || m_presented || vc->m_presenting)
        return;
    m_presented = vc;
    vc->m_presenting = this;
    ViewPtr mine = view();
    // The window, or else the top of the tree, hosts the new view so that it covers the whole
    // screen; the presenter's view stays underneath.
    View* host = mine->window() ? static_cast<View*>(mine->window()) : mine->rootView();
    ViewPtr theirs = vc->view();
    theirs->setFrame(host->bounds());
    vc->beginAppearanceTransition(true, animated);
    beginAppearanceTransition(false, animated);
    host->addSubview(theirs);
    if (animated)
        theirs->layer().addAnimation(LayerAnimation::transition("moveIn", "fromTop", kTransitionDuration));
    // Weak, so a transition waiting on the run loop keeps neither controller alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this(), weakThem = vc;
    auto finish = [weakSelf, weakThem, completion] {
        if (auto them = weakThem.lock())
            them->endAppearanceTransition();
        if (auto self = weakSelf.lock())
            self->endAppearanceTransition();
        if (completion)
            completion();
    };
    runTransition(animated, finish);
}

void ViewController::runTransition(bool animated, const std::function<void()>& finish)
{
    // The delay matches the length of the layer animation. Without animation finish runs before
    // this returns, so the did hooks and the completion come inside the caller's call.
    if (animated)
        fnd::RunLoop::main().postAfter(kTransitionDuration, finish, this);
    else
        finish();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    // A controller that presents nothing asks its presenter, so a screen can dismiss itself. If A
    // presents B and B presents C, a call on either B or C dismisses C.
    if (!m_presented) {
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        return;
    }
    std::shared_ptr<ViewController> vc = m_presented;
    m_presented = nullptr;
    vc->m_presenting = nullptr;
    vc->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Holds vc strongly, unlike when presenting: m_presented is already cleared, and its view has
    // to stay on screen until the transition ends.
    auto finish = [weakSelf, vc, completion] {
        if (vc->isViewLoaded())
            vc->view()->removeFromSuperview();
        vc->endAppearanceTransition();
        if (auto self = weakSelf.lock())
            self->endAppearanceTransition();
        if (completion)
            completion();
    };
    runTransition(animated, finish);
}

} // namespace ui
