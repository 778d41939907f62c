#pragma once
// The process's one holder of the QQ kit's sign-in object, made with the
// application's QQ Connect id (the QZone client's key) on first use; it
// registers that id with the kit, so QZone messages can be sent. The
// sign-in object's callbacks change nothing here.
#include <memory>

#include "services/QQApi.h"

class sdkCall : public svc::TencentOAuthDelegate {
public:
    static sdkCall& getinstance();
    svc::TencentOAuth& oauth() { return *m_oauth; }

    sdkCall(const sdkCall&) = delete;
    sdkCall& operator=(const sdkCall&) = delete;

private:
    sdkCall();
    std::unique_ptr<svc::TencentOAuth> m_oauth;
};
