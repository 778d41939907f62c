#include "sdkCall.h"

#include <mutex>

#include "foundation/Settings.h"

sdkCall::sdkCall() : m_oauth(std::make_unique<svc::TencentOAuth>(fnd::Settings::get("qzone_app_id"), this)) {}

sdkCall& sdkCall::getinstance()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    // Never released: the kit keeps pointing at its delegate.
    static sdkCall* instance = new sdkCall();
    return *instance;
}
