/*
 * Builds the views that lie over the application's windows: status bar, keyboard panel, and the
 * top alert or action sheet. build() makes a fresh tree, and hitAt() answers from the tree built
 * last, so what a touch meets is what was laid out then and not the application's state now.
 * m_keyboard and m_alertBackdrop are plain pointers into the tree that m_root owns and must be
 * reset along with it. stateKey() reads the live state into a string, without touching the tree,
 * so that two moments can be compared.
 */
#include "ScreenOverlay.h"

#include <cmath>
#include <cstdio>

#include "foundation/Dates.h"
#include "foundation/Device.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/TextMetrics.h"

namespace ui {

namespace {

const Color kButtonBlue = Color::rgb255(0, 122, 255);
const Color kDestructiveRed = Color::rgb255(255, 59, 48);
const Color kSheetWhite = Color::white(0.97);
const Color kHairline = Color::white(0.78);
constexpr double kRowHeight = 44;

ViewPtr makeView(const Rect& frame, const Color& background)
{
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(background);
    return v;
}

std::shared_ptr<Label> makeLabel(const Rect& frame, const std::string& text, const Font& font, const Color& color)
{
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(TextAlignment::Center);
    l->setNumberOfLines(0);
    return l;
}

// Empty text gives 0, which callers test to leave out both the label and the gap around it.
double textHeight(const std::string& text, const Font& font, double width)
{
    return text.empty() ? 0 : TextMetrics::size(text, font, Size(width, kInfinity)).height;
}

// One button of an alert: its title across the row.
ViewPtr makeAlertButton(const AlertView& alert, int index, const Rect& frame, bool bold, const Color& color)
{
    auto b = std::make_shared<Button>(frame);
    b->setTitle(alert.buttonTitleAtIndex(index));
    b->setTitleColor(color);
    b->titleLabel()->setFont(bold ? Font::boldSystem(17) : Font::system(17));
    // The tag carries the button's index in the alert, whatever row it is drawn in; hitAt()
    // subtracts the base to get it back.
    b->setTag(ScreenOverlay::kButtonTagBase + index);
    return b;
}

// The interface's turn inside the portrait window.
double interfaceAngle(InterfaceOrientation o)
{
    switch (o) {
    case OrientationLandscapeRight: return M_PI / 2;
    case OrientationLandscapeLeft: return -M_PI / 2;
    case OrientationPortraitUpsideDown: return M_PI;
    default: return 0;
    }
}

void addStatusBar(View& iface)
{
    Application& app = Application::shared();
    // The width of the interface as it is held, so in landscape this is the screen's longer side.
    double w = iface.bounds().width();
    bool opaque = !fnd::Device::current().systemVersionAtLeast("7.0");
    StatusBarStyle style = app.statusBarStyle();
    // Before 7.0 the bar is black with white text whatever the style. From 7.0 on it is clear, and
    // the default style gives black text.
    Color text = opaque || style != StatusBarStyle::Default ? Color::whiteColor() : Color::black();
    auto bar = makeView(Rect(0, 0, w, kStatusBarHeight), opaque ? Color::black() : Color::clear());
    std::string time = fnd::formatDate(fnd::Date::now(), "HH:mm", "");
    bar->addSubview(makeLabel(Rect(0, 0, w, kStatusBarHeight), time, Font::boldSystem(12), text));
    auto carrier = makeLabel(Rect(6, 0, 80, kStatusBarHeight), "Qiro", Font::system(12), text);
    carrier->setTextAlignment(TextAlignment::Left);
    bar->addSubview(carrier);
    // Mirrors the left label's margin: at a width of 320 it spans 234 to 314, 6 short of the edge.
    auto battery = makeLabel(Rect(w - 86, 0, 80, kStatusBarHeight), "100%", Font::system(12), text);
    battery->setTextAlignment(TextAlignment::Right);
    bar->addSubview(battery);
    iface.addSubview(bar);
}

ViewPtr addKeyboard(View& iface)
{
    // The frame is used as it stands in the interface's coordinates, so the panel turns with the
    // interface.
    Rect f = Keyboard::shared().frame();
    auto kb = makeView(f, Color::rgb255(209, 213, 219));
    kb->addSubview(makeLabel(Rect(0, 0, f.width(), f.height()), "Type on this computer's keyboard",
                             Font::system(15), Color::white(0.35)));
    iface.addSubview(kb);
    return kb;
}

// An alert in the middle: title, message, and its buttons side by side
// when there are two, else one under the other with the cancel button last.
void addAlertBox(View& backdrop, const AlertView& alert)
{
    const double W = 270, inner = W - 32;
    // y is the height used so far; the box starts with height 0 and gets its frame at the end. A
    // title 20 high, no message and two buttons take y from 20 to 44, 64 and 108. In a 320 by 480
    // backdrop the box then sits at (25, 186).
    double y = 20;
    auto box = makeView(Rect(0, 0, W, 0), kSheetWhite);
    box->layer().setCornerRadius(7);
    box->setClipsToBounds(true);
    if (double h = textHeight(alert.title, Font::boldSystem(17), inner)) {
        box->addSubview(makeLabel(Rect(16, y, inner, h), alert.title, Font::boldSystem(17), Color::black()));
        y += h + 4;
    }
    if (double h = textHeight(alert.message, Font::system(13), inner)) {
        box->addSubview(makeLabel(Rect(16, y, inner, h), alert.message, Font::system(13), Color::black()));
        y += h;
    }
    y += 20;
    int n = alert.numberOfButtons(), cancel = alert.cancelButtonIndex();
    if (n == 2) {
        box->addSubview(makeView(Rect(0, y, W, 0.5), kHairline));
        for (int i = 0; i < 2; i++)
            box->addSubview(makeAlertButton(alert, i, Rect(i * W / 2, y, W / 2, kRowHeight), i == cancel, kButtonBlue));
        box->addSubview(makeView(Rect(W / 2, y, 0.5, kRowHeight), kHairline));
        y += kRowHeight;
    } else {
        // Three buttons with cancel at 0 are stacked as 1, 2, 0. A cancel index outside the range,
        // such as -1, adds no row, and the others keep their order.
        std::vector<int> order;
        for (int i = 0; i < n; i++)
            if (i != cancel)
                order.push_back(i);
        if (cancel >= 0 && cancel < n)
            order.push_back(cancel);
        for (int i : order) {
            box->addSubview(makeView(Rect(0, y, W, 0.5), kHairline));
            box->addSubview(makeAlertButton(alert, i, Rect(0, y, W, kRowHeight), i == cancel, kButtonBlue));
            y += kRowHeight;
        }
    }
    Rect b = backdrop.bounds();
    // Rounded so that the box starts on whole points when the space left over is odd.
    box->setFrame(Rect(std::round((b.width() - W) / 2), std::round((b.height() - y) / 2), W, y));
    backdrop.addSubview(box);
}

// An action sheet at the bottom: its title and buttons in one group, the
// cancel button in its own below.
void addSheet(View& backdrop, const ActionSheet& sheet)
{
    Rect b = backdrop.bounds();
    const double W = b.width() - 16;
    int n = sheet.numberOfButtons(), cancel = sheet.cancelButtonIndex();
    auto group = makeView(Rect(8, 0, W, 0), kSheetWhite);
    group->layer().setCornerRadius(4);
    group->setClipsToBounds(true);
    // Also tells whether the group holds anything yet: 0 means no title and no button so far.
    double y = 0;
    if (double h = textHeight(sheet.title, Font::system(13), W - 32)) {
        group->addSubview(makeLabel(Rect(16, 14, W - 32, h), sheet.title, Font::system(13), Color::white(0.56)));
        // 14 above the title and 14 below it.
        y = h + 28;
    }
    for (int i = 0; i < n; i++) {
        if (i == cancel)
            continue;
        // The first button of a sheet without a title gets no line above it.
        if (y > 0)
            group->addSubview(makeView(Rect(0, y, W, 0.5), kHairline));
        Color c = i == sheet.destructiveButtonIndex() ? kDestructiveRed : kButtonBlue;
        group->addSubview(makeAlertButton(sheet, i, Rect(0, y, W, kRowHeight), false, c));
        y += kRowHeight;
    }
    // Laid out upwards from 8 above the lower edge. In a height of 480 the cancel box spans 428 to
    // 472 and bottom becomes 420, so a group 132 high spans 288 to 420. Without a cancel button
    // the group itself ends at 472.
    double bottom = b.height() - 8;
    if (cancel >= 0 && cancel < n) {
        auto box = makeView(Rect(8, bottom - kRowHeight, W, kRowHeight), kSheetWhite);
        box->layer().setCornerRadius(4);
        box->addSubview(makeAlertButton(sheet, cancel, Rect(0, 0, W, kRowHeight), true, kButtonBlue));
        backdrop.addSubview(box);
        bottom -= kRowHeight + 8;
    }
    // A sheet with no title and no button but cancel shows no empty group.
    if (y > 0) {
        group->setFrame(Rect(8, bottom - y, W, y));
        backdrop.addSubview(group);
    }
}

} // namespace

ViewPtr ScreenOverlay::build(Size screen)
{
    // The old tree and the pointers into it go together, before the early return, so that hitAt()
    // finds nothing when there is nothing to show.
    m_root.reset();
    m_keyboard = nullptr;
    m_alertBackdrop = nullptr;
    m_alert.reset();
    Application& app = Application::shared();
    std::shared_ptr<AlertView> alert = AlertView::topAlert();
    // A top alert that is not visible counts as none, as in stateKey().
    if (alert && !alert->isVisible())
        alert.reset();
    bool keyboard = Keyboard::shared().isVisible();
    if (app.isStatusBarHidden() && !keyboard && !alert)
        return nullptr;

    InterfaceOrientation io = app.statusBarOrientation();
    bool landscape = io == OrientationLandscapeLeft || io == OrientationLandscapeRight;
    m_root = makeView(Rect(0, 0, screen.width, screen.height), Color::clear());
    // In landscape the sides are swapped and the view is turned about the screen's centre. For a
    // 320 by 568 screen it is 568 by 320, centred at (160, 284), and a quarter turn makes it cover
    // the screen exactly. What is added to it can be laid out as if upright.
    auto iface = makeView(Rect(0, 0, landscape ? screen.height : screen.width,
                               landscape ? screen.width : screen.height),
                          Color::clear());
    iface->setCenter(Point(screen.width / 2, screen.height / 2));
    if (double a = interfaceAngle(io))
        iface->setTransform(Transform::rotation(a));
    m_root->addSubview(iface);

    if (!app.isStatusBarHidden())
        addStatusBar(*iface);
    if (keyboard)
        m_keyboard = addKeyboard(*iface).get();
    if (alert) {
        // Added after the status bar and the keyboard, and as large as the interface, so it dims
        // both.
        auto backdrop = makeView(iface->bounds(), Color::white(0, 0.4));
        // An ActionSheet is an AlertView too, so its type decides the layout.
        if (auto* sheet = dynamic_cast<ActionSheet*>(alert.get()))
            addSheet(*backdrop, *sheet);
        else
            addAlertBox(*backdrop, *alert);
        iface->addSubview(backdrop);
        m_alertBackdrop = backdrop.get();
        m_alert = alert;
    }
    return m_root;
}

// Covers the same conditions as build(): a part that is not shown adds nothing, while the
// orientation is always in it because it turns every part.
std::string ScreenOverlay::stateKey()
{
    Application& app = Application::shared();
    std::string key;
    if (!app.isStatusBarHidden())
        // The clock shows minutes; every time zone's minutes turn together.
        key = "bar " + std::to_string((int)app.statusBarStyle()) + " " +
              std::to_string(fnd::Device::current().systemVersionAtLeast("7.0")) + " " +
              std::to_string((long long)std::floor(fnd::Date::now().seconds / 60));
    key += " turn " + std::to_string((int)app.statusBarOrientation());
    if (Keyboard::shared().isVisible()) {
        // The panel is placed by this frame, so a keyboard that moves or changes size changes the
        // key.
        Rect f = Keyboard::shared().frame();
        key += " keys " + std::to_string(f.x()) + "," + std::to_string(f.y()) + "," + std::to_string(f.width()) + "," +
               std::to_string(f.height());
    }
    std::shared_ptr<AlertView> alert = AlertView::topAlert();
    if (alert && alert->isVisible()) {
        // Large enough for a 64-bit address: 7 characters before it, up to 18 for the address, a
        // space and the end make 27.
        char at[32];
        // The address tells apart two alerts that are open at once with the same text.
        std::snprintf(at, sizeof at, " alert %p ", (const void*)alert.get());
        key += at + alert->title + "\n" + alert->message + "\n" + std::to_string(alert->numberOfButtons());
    }
    return key;
}

// p is in the coordinates of the upright screen, the same as m_root's. Before the first build, or
// when the last one had nothing to show, the result is the default Target. The status bar is not
// tested, so a point on it goes through to the window below.
ScreenOverlay::Target ScreenOverlay::hitAt(Point p) const
{
    Target t;
    if (!m_root)
        return t;
    if (m_alertBackdrop) {
        // While an alert is up every point is at least blocked, also outside its box and over the
        // keyboard.
        t.hit = Hit::Blocked;
        // Starts at the deepest view and climbs, so a hit on a button's title label still finds
        // the button.
        for (View* v = m_root->hitTest(p, nullptr); v; v = v->superview()) {
            if (dynamic_cast<Button*>(v) && v->tag() >= kButtonTagBase) {
                t.hit = Hit::AlertButton;
                t.alert = m_alert;
                t.button = v->tag() - kButtonTagBase;
                break;
            }
        }
        return t;
    }
    // The conversion takes p through the interface's turn, so the test also holds in landscape.
    if (m_keyboard && m_keyboard->pointInside(m_keyboard->convertPointFrom(p, nullptr), nullptr))
        t.hit = Hit::Blocked;
    return t;
}

} // namespace ui
