#pragma once
// The QQ share kit: the sign-in object made with the application's QQ
// Connect id (it registers that id with the kit; its delegate is told of
// sign-ins this stand-in never starts), the checks for single sign-on and
// an installed QZone (settable here; yes by default), and the QZone send.
// A sent message goes to the configured service (setting qq_api_base) as
//   POST <base>/share/qzone {"appid", "title", "description", "url", "flash_url", "image_urls", "preview_md5"}
// and is recorded with the service's answer ("ret").
#include <functional>
#include <string>
#include <vector>

namespace svc {

class TencentOAuthDelegate {
public:
    virtual ~TencentOAuthDelegate() = default;
    virtual void tencentDidLogin() {}
    virtual void tencentDidNotLogin(bool cancelled) {}
    virtual void tencentDidNotNetWork() {}
};

class TencentOAuth {
public:
    // Registers appId with the kit; the delegate is not owned.
    TencentOAuth(std::string appId, TencentOAuthDelegate* delegate);
    const std::string& appId() const { return m_appId; }
    TencentOAuthDelegate* delegate() const { return m_delegate; }
    void setDelegate(TencentOAuthDelegate* d) { m_delegate = d; }

private:
    std::string m_appId;
    TencentOAuthDelegate* m_delegate;
};

struct QZoneMessage {
    std::string url;
    std::string title;
    std::string description;
    std::string previewData; // image bytes
    std::string flashUrl;
    std::vector<std::string> imageUrls;
    int flags = 0;
};

// sendReqToQZone's result codes.
enum QQApiResult : int {
    QQApiSendSuccess = 0,
    QQApiNotRegistered = 1, // no sign-in object has registered an id
    QQApiNotInstalled = 2,  // no QZone or QQ to send with
};

struct QZoneRecord {
    std::string appId;
    QZoneMessage message;
    bool answered = false;
    int ret = -1; // the answer's "ret"; -1 when none came or it was not the service's
};

class QQApi {
public:
    static constexpr size_t kMaxRecords = 10000;

    static const std::string& registeredAppId();
    static bool isQZoneSSOAvailable();
    static void setQZoneSSOAvailable(bool on);
    static bool isQQSSOAvailable();
    static void setQQSSOAvailable(bool on);
    static bool isQZoneInstalled();
    static void setQZoneInstalled(bool on);

    // Sends (and records) when an id is registered and one of the three
    // checks answers yes. answer, when given, gets "ret" on the main loop.
    static int sendReqToQZone(const QZoneMessage& message, std::function<void(int ret)> answer = nullptr);
    static const std::vector<QZoneRecord>& sent();
    static void clearRecords();

private:
    friend class TencentOAuth;
    static void registerAppId(const std::string& appId);
};

} // namespace svc
