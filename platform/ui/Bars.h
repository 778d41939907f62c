/*
 * Declares a filled bar view and three kinds built on it, which add fixed heights, a title or
 * tappable items. Setters that alter the look store the value and call setNeedsDisplay, so the
 * change shows at the next draw. The tab bar reports taps through a callback and leaves its own
 * selection alone.
 */
#pragma once
// Bars: a toolbar (tint, translucency), the navigation bar of a navigation
// controller and the tab bar of a tab controller.
#include <functional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

enum class BarStyle { Default = 0, Black = 1 };

class Bar : public View {
public:
    using View::View;
    // The bar's fill; clear: the default light grey.
    const Color& barTintColor() const { return m_barTint; }
    void setBarTintColor(const Color& c) { m_barTint = c; setNeedsDisplay(); }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; setNeedsDisplay(); }
    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle s) { m_style = s; setNeedsDisplay(); }
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    // Clear means no tint: draw then picks the fill from m_style and m_translucent.
    Color m_barTint = Color::clear();
    bool m_translucent = true;
    BarStyle m_style = BarStyle::Default;
};

class Toolbar : public Bar {
public:
    static constexpr double kHeight = 44;
    using Bar::Bar;
    const char* className() const override { return "Toolbar"; }
};

class NavigationBar : public Bar {
public:
    static constexpr double kHeight = 44;
    using Bar::Bar;
    const char* className() const override { return "NavigationBar"; }
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& t) { m_title = t; setNeedsDisplay(); }
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    std::string m_title;
};

class TabBar : public Bar {
public:
    static constexpr double kHeight = 49;
    using Bar::Bar;
    const char* className() const override { return "TabBar"; }
    const std::vector<std::string>& itemTitles() const { return m_titles; }
    // The selected index is kept, so it may need setting again after the titles change.
    void setItemTitles(std::vector<std::string> titles) { m_titles = std::move(titles); setNeedsDisplay(); }
    int selectedIndex() const { return m_selected; }
    // Does not call onItemTapped; an index outside the titles leaves all items grey.
    void setSelectedIndex(int i) { m_selected = i; setNeedsDisplay(); }
    // A tap on an item (its index); the tab controller listens.
    std::function<void(int)> onItemTapped;
    void draw(DrawContext& ctx, const Rect& rect) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    // These phases are overridden as empty to keep View's own handling from running; a tap counts
    // when the touch ends.
    void touchesBegan(const Touches&, const Event*) override {}
    void touchesMoved(const Touches&, const Event*) override {}
    void touchesCancelled(const Touches&, const Event*) override {}

private:
    std::vector<std::string> m_titles;
    int m_selected = 0;
};

} // namespace ui
