/*
 * Runs blocks of view changes and reports when their time is up. g_stack holds the blocks open
 * now, innermost last; while changes run, joinCurrentBlock files a touched property under the
 * innermost block and hands back its timing. Once the changes return, the block becomes an entry
 * in running(), and a run loop callback later removes it and calls the completion. Values are not
 * interpolated here: the entries serve to tell completions whether a later block took over a
 * property.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <map>
#include <vector>

#include "AnimationInternal.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/View.h"

namespace ui {

namespace {

using Prop = std::pair<const View*, std::string>;

struct Block {
    double duration = 0;
    AnimationOptions options;
    std::vector<Prop> props;
    bool suppressed = false; // performWithoutAnimation
};

struct Running {
    std::vector<Prop> props;
    bool finished = true;
    AnimationCompletion completion;
};

// Points at Block objects local to animate and performWithoutAnimation, so an entry must leave the
// stack before those return.
std::vector<Block*> g_stack;
std::map<uint64_t, Running>& running()
{
    static auto* m = new std::map<uint64_t, Running>();
    return *m;
}
uint64_t g_serial = 0;

void commit(Block& block, AnimationCompletion completion)
{
    // A later change of the same property ends the earlier animation early.
    for (auto& [id, r] : running()) {
        size_t before = r.props.size();
        std::erase_if(r.props, [&](const Prop& p) {
            return std::find(block.props.begin(), block.props.end(), p) != block.props.end();
        });
        // The earlier entry's timer is left alone: if A changes a property for 0.5 s and B changes
        // it 0.2 s later, A's completion still runs at 0.5 s, with false.
        if (r.props.size() != before)
            r.finished = false;
    }
    uint64_t id = ++g_serial;
    running()[id] = Running{block.props, true, std::move(completion)};
    auto fire = [id] {
        auto it = running().find(id);
        if (it == running().end())
            return;
        // Moved out and erased first, so a completion that starts another animation can change the
        // map, and pendingAnimationCount no longer counts this one.
        Running r = std::move(it->second);
        running().erase(it);
        if (r.completion)
            r.completion(r.finished);
    };
    double wait = block.options.delay + block.duration;
    if (wait <= 0)
        fnd::RunLoop::main().post(fire);
    else
        fnd::RunLoop::main().postAfter(wait, fire);
}

void runBlock(Block& block, const std::function<void()>& changes, AnimationCompletion completion)
{
    g_stack.push_back(&block);
    try {
        if (changes)
            changes();
    } catch (...) {
        // A throw from the changes still has to pop, or later animate calls would find a dangling
        // block; nothing is committed and the completion is dropped.
        g_stack.pop_back();
        throw;
    }
    g_stack.pop_back();
    if (block.suppressed) {
        if (completion)
            fnd::RunLoop::main().post([completion] { completion(true); });
        return;
    }
    commit(block, std::move(completion));
}

} // namespace

namespace animation_internal {

std::optional<AnimationRecord> joinCurrentBlock(View* view, const std::string& key)
{
    if (g_stack.empty() || g_stack.back()->suppressed)
        return std::nullopt;
    Block* b = g_stack.back();
    Prop p{view, key};
    if (std::find(b->props.begin(), b->props.end(), p) == b->props.end())
        b->props.push_back(p);
    AnimationRecord rec;
    rec.duration = b->duration;
    rec.delay = b->options.delay;
    rec.start = fnd::currentClock().monotonic();
    rec.curve = (int)b->options.curve;
    return rec;
}

} // namespace animation_internal

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion)
{
    animate(duration, AnimationOptions(), changes, std::move(completion));
}

void animate(double duration, const AnimationOptions& options, const std::function<void()>& changes,
             AnimationCompletion completion)
{
    Block block;
    block.duration = std::max(0.0, duration);
    block.options = options;
    block.options.delay = std::max(0.0, options.delay);
    // Inside performWithoutAnimation nothing animates.
    block.suppressed = !g_stack.empty() && g_stack.back()->suppressed;
    // Nested: the outer block's timing holds.
    for (auto it = g_stack.rbegin(); it != g_stack.rend(); ++it) {
        if ((*it)->suppressed)
            continue;
        // The nearest block has already taken its own outer timing, so one step is enough: 1.0 s
        // inside 0.3 s runs as 0.3 s, and so does a third level.
        block.duration = (*it)->duration;
        block.options.delay = (*it)->options.delay;
        block.options.curve = (*it)->options.curve;
        break;
    }
    runBlock(block, changes, std::move(completion));
}

void transition(View& view, double duration, const char* type, const std::function<void()>& changes,
                AnimationCompletion completion)
{
    view.layer().addAnimation(LayerAnimation::transition(type ? type : "fade", "", duration));
    animate(duration, changes, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes)
{
    Block block;
    block.suppressed = true;
    runBlock(block, changes, nullptr);
}

bool inAnimationBlock()
{
    return !g_stack.empty() && !g_stack.back()->suppressed;
}

int pendingAnimationCount()
{
    return (int)running().size();
}

} // namespace ui
