#pragma once
// Which execution contexts (serial queues, the main loop) the current work
// is nested in, including those blocked waiting for it. A synchronous wait on
// a context already in the chain can never end, so it is refused.
// Internal to the foundation layer.
#include <vector>

namespace fnd::detail {

using Chain = std::vector<const void*>;

// The chain of the calling thread, with the main loop added when the caller
// is the main thread.
Chain captureChain();
bool chainHas(const Chain& chain, const void* context);

// Runs a piece of work with its chain as the thread's chain.
class ChainScope {
public:
    explicit ChainScope(Chain chain);
    ~ChainScope();
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

private:
    Chain m_saved;
};

} // namespace fnd::detail
