/*
 * Holds a view's corner and border values and keeps the book of its animations. A changed value
 * marks the view for redrawing; the animations only go into a map by key and a short history. Each
 * finite one gets a run-loop timer that calls finish(), and a serial number tells whether the
 * entry under the key is still the one the timer was set for.
 */
#include "ui/Layer.h"

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Damage.h"
#include "ui/View.h"

namespace ui {

// The corners cut the subviews too: what shows of the whole view changes.
void Layer::setCornerRadius(double r)
{
    if (r == m_cornerRadius)
        return;
    m_cornerRadius = r;
    if (m_view)
        damage::markView(*m_view);
}

void Layer::setBorderWidth(double w)
{
    if (w == m_borderWidth)
        return;
    m_borderWidth = w;
    if (m_view)
        damage::markContent(*m_view);
}

void Layer::setBorderColor(const Color& c)
{
    if (c == m_borderColor)
        return;
    m_borderColor = c;
    if (m_view)
        damage::markContent(*m_view);
}

LayerAnimation LayerAnimation::rotation(double from, double to, double duration, double repeatCount)
{
    LayerAnimation a;
    a.keyPath = "transform.rotation.z";
    a.fromValue = from;
    a.toValue = to;
    a.duration = duration;
    a.repeatCount = repeatCount;
    return a;
}

LayerAnimation LayerAnimation::transition(const std::string& type, const std::string& subtype, double duration)
{
    LayerAnimation a;
    a.isTransition = true;
    a.type = type;
    a.subtype = subtype;
    a.duration = duration;
    return a;
}

double LayerAnimation::totalTime() const
{
    if (std::isinf(repeatCount))
        return kInfinity;
    // A count below 1 still means one run: 2 seconds with count 0 last 2, with count 3 they last
    // 6. The endless case is handled above, as a zero duration times infinity is not a number.
    return duration * std::max(1.0, repeatCount);
}

Layer::Layer(View* view) : m_view(view) {}

Layer::~Layer()
{
    // The timers capture this, so none may fire after the layer is gone.
    fnd::RunLoop::main().cancelTarget(this);
}

bool Layer::masksToBounds() const
{
    return m_view->clipsToBounds();
}

void Layer::setMasksToBounds(bool clip)
{
    m_view->setClipsToBounds(clip);
}

void Layer::addAnimation(LayerAnimation animation, const std::string& keyIn)
{
    std::string key = !keyIn.empty() ? keyIn : animation.isTransition ? "transition" : animation.keyPath;
    removeAnimation(key);
    animation.key = key;
    animation.beginTime = fnd::currentClock().monotonic();
    // Copied after the key and time are filled in, so the history shows them.
    m_history.push_back(animation);
    if (m_history.size() > 64)
        m_history.pop_front();
    // Removing an animation leaves its timer running. If "spin" is added as 1 and replaced as 2,
    // the first timer finds 2 and does nothing.
    uint64_t serial = ++m_serial;
    double total = animation.totalTime();
    m_animations[key] = Running{std::move(animation), serial};
    // An endless one gets no timer and stays until it is removed.
    if (std::isfinite(total))
        fnd::RunLoop::main().postAfter(total, [this, key, serial] { finish(key, serial); }, this);
}

void Layer::finish(const std::string& key, uint64_t serial)
{
    auto it = m_animations.find(key);
    if (it == m_animations.end() || it->second.serial != serial)
        return;
    // Copied out because erasing destroys the original, and called last because it may add or
    // remove animations itself.
    auto didStop = it->second.animation.didStop;
    if (it->second.animation.removedOnCompletion)
        m_animations.erase(it);
    if (didStop)
        didStop(true);
}

bool Layer::removeAnimation(const std::string& key)
{
    auto it = m_animations.find(key);
    if (it == m_animations.end())
        return false;
    auto didStop = it->second.animation.didStop;
    m_animations.erase(it);
    if (didStop)
        didStop(false);
    return true;
}

void Layer::removeAllAnimations()
{
    // Works on a copy of the keys, since each removal changes the map. A key that a didStop has
    // removed meanwhile is simply not found.
    std::vector<std::string> keys = animationKeys();
    for (const auto& k : keys)
        removeAnimation(k);
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [k, r] : m_animations)
        keys.push_back(k);
    return keys;
}

const LayerAnimation* Layer::animation(const std::string& key) const
{
    auto it = m_animations.find(key);
    // Points into the map: it is valid only until this animation finishes and is erased, is
    // removed or is replaced.
    return it == m_animations.end() ? nullptr : &it->second.animation;
}

} // namespace ui
