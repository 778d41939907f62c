#pragma once
// The WeChat share kit: the application registers its id, asks whether
// WeChat is installed and able (settable here; both yes by default), and
// sends a video message to a chat (scene 0) or to moments (scene 1). A sent
// message goes to the configured service (setting wechat_api_base) as
//   POST <base>/sendmsg {"appid", "scene", "title", "description", "thumb_md5", "video_url"}
// and is recorded with the service's answer ("errcode").
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace svc {

enum WeChatScene : int { WeChatSceneSession = 0, WeChatSceneTimeline = 1 };

struct WeChatMessage {
    std::string title;
    std::string description;
    std::optional<std::string> thumbnail; // image bytes
    std::string videoUrl;
    int scene = WeChatSceneSession;
};

struct WeChatRecord {
    std::string appId;
    WeChatMessage message;
    bool answered = false;
    int errcode = -1; // the answer's "errcode"; -1 when none came or it was not the service's
};

class WeChatApi {
public:
    static constexpr size_t kMaxRecords = 10000;

    // False (nothing registered) for an empty id.
    static bool registerApp(const std::string& appId);
    static const std::string& appId();
    static bool isAppInstalled();
    static void setAppInstalled(bool on);
    static bool isAppSupportApi();
    static void setAppSupportApi(bool on);

    // Sends when an id is registered and WeChat is installed and able;
    // false (nothing sent or recorded) otherwise. answer, when given, gets
    // the errcode on the main loop.
    static bool sendReq(const WeChatMessage& message, std::function<void(int errcode)> answer = nullptr);
    static const std::vector<WeChatRecord>& sent();
    static void clearRecords();
};

} // namespace svc
