/*
 * Keeps the delegate's window under shared ownership; setting another releases the delegate's hold
 * on the previous one.
 */
#include "AppDelegate.h"
#include "ui/Window.h"

std::shared_ptr<ui::Window> AppDelegate::window() const
{
    return m_window;
}

void AppDelegate::setWindow(std::shared_ptr<ui::Window> window)
{
    m_window = std::move(window);
}
