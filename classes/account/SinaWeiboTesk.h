#pragma once
// The Sina Weibo client as every screen makes it: the share kit's client
// (platform/services) with the application's registration from the
// settings sina_app_key, sina_app_secret and sina_redirect_uri, and the
// stored sign-in.
#include <memory>

#include "services/SinaWeibo.h"

struct SinaWeiboTesk {
    static std::shared_ptr<svc::SinaWeibo> initWithTeskWithDelegate(std::weak_ptr<svc::SinaWeiboDelegate> delegate = {});
};
