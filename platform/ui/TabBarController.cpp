/*
 * Keeps a list of controllers and shows the view of the selected one above a tab bar. A tap, a new
 * index and a new list all end in showSelected, which updates the bar, swaps the views and sends
 * the appearance calls in pairs. Controllers can be set before the view exists: the selection is
 * just remembered, and loadView builds the bar and shows it later.
 */
#include "ui/TabBarController.h"

#include "ui/Screen.h"

namespace ui {

TabBarController::TabBarController() = default;

TabBar* TabBarController::tabBar()
{
    // Loads the view first, since loadView is what creates the bar.
    view();
    return m_tabBar.get();
}

ViewController* TabBarController::selectedViewController() const
{
    if (m_selected < 0 || m_selected >= (int)m_controllers.size())
        return nullptr;
    return m_controllers[(size_t)m_selected].get();
}

void TabBarController::loadView()
{
    auto v = std::make_shared<View>(Screen::main().bounds());
    Rect b = v->bounds();
    m_content = std::make_shared<View>(Rect(0, 0, b.width(), b.height() - TabBar::kHeight));
    m_content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_tabBar = std::make_shared<TabBar>(Rect(0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight));
    m_tabBar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    // The controller owns the bar and the bar owns this callback, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_tabBar->onItemTapped = [weak](int i) {
        if (auto self = std::static_pointer_cast<TabBarController>(weak.lock()))
            self->tabTapped(i);
    };
    v->addSubview(m_content);
    v->addSubview(m_tabBar);
    setView(v);
    std::vector<std::string> titles;
    for (auto& c : m_controllers)
        titles.push_back(!c->tabBarItem().title.empty() ? c->tabBarItem().title : c->title());
    m_tabBar->setItemTitles(titles);
    // No previous controller is given, so the selected one counts as new and its view goes in.
    // This has to follow setView, because showSelected stops early while no view is loaded.
    showSelected(nullptr);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool)
{
    ViewController* previous = selectedViewController();
    // Replacing the list may drop the last other reference to the old controller, and showSelected
    // still has to send it its disappearance.
    std::shared_ptr<ViewController> keep = previous ? previous->shared_from_this() : nullptr;
    for (auto& c : m_controllers)
        c->removeFromParentViewController();
    std::erase(controllers, nullptr);
    m_controllers = std::move(controllers);
    for (auto& c : m_controllers)
        addChildViewController(c);
    // The selection is kept by index, not by controller: with index 1 selected, a list of two
    // keeps 1 and a list of one falls back to 0.
    if (m_controllers.empty())
        m_selected = -1;
    else if (m_selected < 0 || m_selected >= (int)m_controllers.size())
        m_selected = 0;
    if (m_tabBar) {
        std::vector<std::string> titles;
        for (auto& c : m_controllers)
            titles.push_back(!c->tabBarItem().title.empty() ? c->tabBarItem().title : c->title());
        m_tabBar->setItemTitles(titles);
    }
    showSelected(previous);
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= (int)m_controllers.size() || index == m_selected)
        return;
    ViewController* previous = selectedViewController();
    m_selected = index;
    showSelected(previous);
}

void TabBarController::setSelectedViewController(const ViewController* vc)
{
    for (size_t i = 0; i < m_controllers.size(); i++)
        if (m_controllers[i].get() == vc)
            setSelectedIndex((int)i);
}

void TabBarController::tabTapped(int index)
{
    if (index < 0 || index >= (int)m_controllers.size())
        return;
    ViewController& vc = *m_controllers[(size_t)index];
    // Only taps pass through here, so the delegate can refuse a tap but not a selection made from
    // code.
    if (delegate && !delegate->shouldSelectViewController(*this, vc))
        return;
    setSelectedIndex(index);
    // Also sent when the tapped tab was selected already, although setSelectedIndex did nothing
    // then.
    if (delegate)
        delegate->didSelectViewController(*this, vc);
}

void TabBarController::showSelected(ViewController* previous)
{
    ViewController* current = selectedViewController();
    // Done before the early return, as new titles may have been set while the controller stays the
    // same.
    if (m_tabBar)
        m_tabBar->setSelectedIndex(m_selected);
    if (!isViewLoaded() || previous == current)
        return;
    // Read once, so that each begun transition gets its end even if a callback changes the
    // visibility.
    bool live = isVisible();
    if (live && previous)
        previous->beginAppearanceTransition(false, false);
    if (live && current)
        current->beginAppearanceTransition(true, false);
    // The view is taken out only while it is still in the content view; it may have been moved
    // elsewhere.
    if (previous && previous->isViewLoaded() && previous->view()->superview() == m_content.get())
        previous->view()->removeFromSuperview();
    if (current) {
        ViewPtr v = current->view();
        v->setFrame(m_content->bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        m_content->addSubview(v);
    }
    if (live && previous)
        previous->endAppearanceTransition();
    if (live && current)
        current->endAppearanceTransition();
}

} // namespace ui
