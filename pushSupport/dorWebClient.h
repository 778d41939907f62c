#pragma once
// The push-server client: registers the device (its id comes back) and
// subscribes the device's push token, by JSON POSTs to the push server (the
// push_server setting) under the application id (push_app_id). Results
// reach the delegate on the main loop: 0 with the reply object, or -1 with
// no data when the server failed, answered something other than a JSON
// object, or could not be reached.
//
// Make it with std::make_shared: a running request holds its client.
#include <memory>
#include <optional>
#include <string>

#include "HttpRequest.h"
#include "foundation/Json.h"

inline constexpr const char* kPushRegisterPath = "/api/dev/register";
inline constexpr const char* kPushSubscribePath = "/api/dev/subscribe";
inline constexpr const char* kPushRegisterId = "clientRegister";
inline constexpr const char* kPushSubscribeId = "bindPushPushToken";

class dorWebClientDelegate {
public:
    virtual ~dorWebClientDelegate() = default;
    virtual void clientRegisterRSP(int result, const fnd::Json& data) {}
    virtual void bindPushPushTokenRSP(int result, const fnd::Json& data) {}
    virtual void disConnect() {}
    virtual void httpCancel() {}
};

class dorWebClient : public HttpRequestDelegate, public std::enable_shared_from_this<dorWebClient> {
public:
    dorWebClient() = default;

    // {"os": "ios", "version": the system version, "mac": the hardware
    // address} ("mac" left out when there is none).
    std::shared_ptr<HttpRequest> clientRegister();
    // {"appId", "did", "cid": token}, or {"appId", "cid"} without a device
    // id. Nothing for an empty token.
    std::shared_ptr<HttpRequest> bindPushPushToken(const std::string& token, const std::string& did);
    // The hardware address as "%02X:%02X:%02X:%02X:%02X:%02X"; nullopt
    // when the device has none.
    static std::optional<std::string> getMacAddr();

    std::weak_ptr<dorWebClientDelegate> delegate; // not owned
    void setDelegate(std::weak_ptr<dorWebClientDelegate> d) { delegate = std::move(d); }

    void requestSuccess(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void disConnect(HttpRequest& request) override;
    void httpCancel() override;
    void requestFinish(const std::string& requestId, int result, const fnd::Json& data);

private:
    std::shared_ptr<HttpRequest> post(const std::string& path, const std::string& requestId, const fnd::Json& body);
};
