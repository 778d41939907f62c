#pragma once
// The drawing side of a view: corner radius, border, shadow values, and the
// animations added by key (an endless rotation, a named transition). The
// animations change nothing drawn; they are kept so that tests and the
// application can list and remove them. A finite one leaves its layer when
// its time on the run-loop clock is over.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class View;

struct LayerAnimation {
    std::string keyPath; // "transform.rotation.z", "opacity" ...
    double fromValue = 0;
    double toValue = 0;
    double duration = 0;
    double repeatCount = 0; // kInfinity: for ever
    bool removedOnCompletion = true;
    std::string timing;     // "easeInEaseOut" ..., recorded only
    // A transition: type "fade", "push", "rippleEffect", "oglFlip" ...,
    // subtype "fromLeft", "fromBottom" ...
    bool isTransition = false;
    std::string type;
    std::string subtype;
    // Called once: finished true when it ran its time, false when removed.
    std::function<void(bool finished)> didStop;
    // Set when added: the key and the clock's time.
    std::string key;
    double beginTime = 0;

    static LayerAnimation rotation(double from, double to, double duration, double repeatCount = 0);
    static LayerAnimation transition(const std::string& type, const std::string& subtype, double duration);
    // The time it runs for; infinite for an endless repeat.
    double totalTime() const;
};

class Layer {
public:
    explicit Layer(View* view);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    View* view() const { return m_view; }

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double w);
    const Color& borderColor() const { return m_borderColor; }
    void setBorderColor(const Color& c);
    // The same flag as the view's clipsToBounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool clip);
    // Recorded, not drawn.
    Color shadowColor;
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;

    // A key already present is replaced (its didStop gets false). An empty
    // key: the key path, or "transition" for a transition.
    void addAnimation(LayerAnimation animation, const std::string& key = "");
    bool removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    const LayerAnimation* animation(const std::string& key) const;
    // Every animation added, oldest first (the last 64).
    const std::deque<LayerAnimation>& history() const { return m_history; }

private:
    void finish(const std::string& key, uint64_t serial);
    View* m_view;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Color m_borderColor = Color::black();
    struct Running {
        LayerAnimation animation;
        uint64_t serial = 0;
    };
    std::map<std::string, Running> m_animations;
    std::deque<LayerAnimation> m_history;
    uint64_t m_serial = 0;
};

} // namespace ui
