#pragma once
// The view tree. A view is a rectangle in its superview (frame, or centre,
// bounds and transform), drawn with a background colour, its own content
// (the draw hook) and its subviews in order, back to front. Views live in
// std::shared_ptr: a superview owns its subviews, a subview knows its
// superview by plain pointer. Everything runs on the main run loop.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Property.h"
#include "ui/Touch.h"

namespace ui {

class DrawContext;
class GestureRecognizer;
class ViewController;
class Window;
class View;

using ViewPtr = std::shared_ptr<View>;

// Which of a view's margins and sizes follow its superview's size.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

// The record of the last animated change of one property ("position",
// "bounds", "opacity", "transform", "backgroundColor" or a subclass's key).
struct AnimationRecord {
    double duration = 0;
    double delay = 0;
    double start = 0; // clock time the change was made
    int curve = 0;
    double end() const { return start + delay + duration; }
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Makes a view of type T held by a shared_ptr.
    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // --- geometry
    // The bounding box of the bounds around the centre after the transform.
    Rect frame() const;
    // With a transform, the centre moves to the frame's middle and the
    // bounds take the size whose transformed box is the frame (a quarter
    // turn swaps width and height). A subclass may lay itself out here: the
    // autoresizing of a superview comes through it too.
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    const Transform& transform() const { return m_transform; }
    void setTransform(const Transform& t);

    // --- appearance
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    // Observed as "alpha".
    void setAlpha(double alpha);
    const Color& backgroundColor() const { return m_background; }
    void setBackgroundColor(const Color& c);
    bool clipsToBounds() const { return m_clips; }
    void setClipsToBounds(bool clip);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    Color tintColor() const;
    void setTintColor(const Color& c);
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // This view when its tag matches, else its subviews depth-first in order.
    View* viewWithTag(int tag);

    bool isUserInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool on) { m_interaction = on; }
    // While such a view tracks a touch no other view gets one, and it gets
    // none while others are tracking.
    bool isExclusiveTouch() const { return m_exclusive; }
    void setExclusiveTouch(bool on) { m_exclusive = on; }
    bool isMultipleTouchEnabled() const { return m_multiTouch; }
    void setMultipleTouchEnabled(bool on) { m_multiTouch = on; }

    unsigned autoresizingMask() const { return m_autoresizing; }
    void setAutoresizingMask(unsigned mask) { m_autoresizing = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

    // --- hierarchy
    View* superview() const { return m_superview; }
    const std::vector<ViewPtr>& subviews() const { return m_subviews; }
    // Moves the view here from any other superview; on top.
    void addSubview(const ViewPtr& view);
    // index clamped to 0..count.
    void insertSubview(const ViewPtr& view, size_t index);
    void insertSubviewAbove(const ViewPtr& view, const View* sibling);
    void insertSubviewBelow(const ViewPtr& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(size_t a, size_t b);
    bool isDescendantOf(const View* view) const;
    // The window the view is in, or nullptr.
    Window* window() const;
    bool isInWindow() const { return window() != nullptr; }
    // The top of its tree (itself when it has no superview).
    View* rootView();
    ViewPtr pointer() { return shared_from_this(); }

    // Called around moves in the tree.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // --- layout
    // Lays out the subviews; called by layoutIfNeeded after setNeedsLayout
    // (a size change, a subview added). The default does nothing.
    virtual void layoutSubviews() {}
    // Marks the view; the next run-loop turn (or a layoutIfNeeded, or a
    // render) lays out every marked view of its tree.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return bounds().size; }
    void sizeToFit();

    // --- coordinates
    // Points between this view's bounds and another view's; nullptr means
    // the window (the top of the tree).
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    Point pointInSuperview(Point local) const;
    Point pointFromSuperview(Point inSuperview) const;

    // --- touches
    // The deepest view under p (this view's coordinates) that takes touches:
    // not hidden, alpha at least 0.01, interaction on, p inside; subviews
    // front-most first.
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;
    Responder* nextResponder() const override;
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestures; }
    // A recognizer attached above this view asks before it takes a touch
    // that landed here (a control keeps its taps).
    virtual bool gestureRecognizerShouldBegin(const GestureRecognizer& g) const { return true; }

    // --- first responder (text inputs)
    bool isFirstResponder() const;
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    // Resigns the first responder inside this view; whether one was found.
    bool endEditing(bool force);
    // Told when the view gains (true) or loses (false) first responder,
    // also when it leaves the window while first (text inputs hook here).
    virtual void firstResponderChanged(bool isFirst) {}

    // --- observers by key
    void addObserver(const void* observer, const std::string& key, PropertyObserver fn);
    // False (and nothing happens) when there was no such registration.
    bool removeObserver(const void* observer, const std::string& key);
    void removeObserver(const void* observer);
    size_t observerCount(const std::string& key) const;

    // --- animations
    // The last animated change of a property (see AnimationRecord), while
    // or after it ran; nullopt when it was never animated.
    std::optional<AnimationRecord> lastAnimation(const std::string& key) const;
    // A property animation whose time has not yet run out.
    bool isAnimating(const std::string& key) const;

    // --- drawing
    // Draws the view's own content, in bounds coordinates, after its
    // background and before its subviews. Views that draw themselves
    // override it.
    virtual void draw(DrawContext& ctx, const Rect& rect) {}
    // The content changed: it is drawn again where it shows.
    void setNeedsDisplay();
    int displayRequests() const { return m_displayCount; }

    // The controller whose view this is (set by ViewController).
    ViewController* viewController() const { return m_controller; }
    void setViewController(ViewController* vc) { m_controller = vc; }
    virtual const char* className() const { return "View"; }

protected:
    // Subclasses report their own properties ("selected", "contentOffset")
    // to the observers.
    void notifyObservers(const std::string& key, const PropertyValue& oldValue, const PropertyValue& newValue);
    // Before an animatable property changes: joins the current animate()
    // block, if any, under that key.
    void willAnimate(const std::string& key);

private:
    friend class Window;
    friend struct AnimationAccess;
    void applyAutoresizing(Size oldSize, Size newSize);
    void boundsSizeChanged(Size oldSize);
    void setWindowRecursively(Window* w);
    void forgetWindow();
    void moveToWindow(Window* w);
    void detach(const View* child);
    void insertAt(const ViewPtr& view, size_t index);
    void layoutTree();

    Point m_center;
    Rect m_bounds;
    Transform m_transform;
    bool m_hidden = false;
    double m_alpha = 1;
    Color m_background = Color::clear();
    std::optional<Color> m_tint;
    bool m_clips = false;
    bool m_opaque = true;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    int m_tag = 0;
    bool m_interaction = true;
    bool m_exclusive = false;
    bool m_multiTouch = false;
    unsigned m_autoresizing = AutoresizingNone;
    bool m_autoresizesSubviews = true;
    bool m_needsLayout = false;
    int m_displayCount = 0;
    View* m_superview = nullptr;
    Window* m_window = nullptr;
    ViewController* m_controller = nullptr;
    std::vector<ViewPtr> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestures;
    struct ObserverEntry {
        const void* observer;
        std::string key;
        PropertyObserver fn;
        uint64_t id;
    };
    std::vector<ObserverEntry> m_observers;
    uint64_t m_observerSerial = 0;
    std::map<std::string, AnimationRecord> m_animationRecords;
    Layer m_layer{this};
};

} // namespace ui
