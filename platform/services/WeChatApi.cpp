/*
 * Holds the registered id and the availability switches for WeChat, and posts share messages when
 * these allow it. registerApp() must have succeeded before sendReq() will send. sendReq() files a
 * record first, and the reply fills in that record before the caller's callback runs.
 */
#include "services/WeChatApi.h"

#include <memory>

#include "foundation/Digest.h"
#include "foundation/Json.h"
#include "services/ServiceHttp.h"
#include "services/ShareRecords.h"

namespace svc {

namespace {

struct State {
    std::string appId;
    bool installed = true;
    bool supportsApi = true;
    RecordList<WeChatRecord> sent{WeChatApi::kMaxRecords};
};

State& state()
{
    static State s;
    return s;
}

} // namespace

bool WeChatApi::registerApp(const std::string& appId)
{
    // An empty id leaves an earlier registration in place.
    if (appId.empty())
        return false;
    state().appId = appId;
    return true;
}

const std::string& WeChatApi::appId()
{
    return state().appId;
}

bool WeChatApi::isAppInstalled()
{
    return state().installed;
}

void WeChatApi::setAppInstalled(bool on)
{
    state().installed = on;
}

bool WeChatApi::isAppSupportApi()
{
    // Support counts only while the app is installed, whatever setAppSupportApi() was given.
    return state().installed && state().supportsApi;
}

void WeChatApi::setAppSupportApi(bool on)
{
    state().supportsApi = on;
}

bool WeChatApi::sendReq(const WeChatMessage& m, std::function<void(int errcode)> answer)
{
    State& s = state();
    if (s.appId.empty() || !isAppSupportApi())
        return false;
    uint64_t id = s.sent.add(WeChatRecord{s.appId, m, false, -1});
    fnd::Json body = fnd::Json::object();
    body.set("appid", s.appId)
        .set("scene", m.scene)
        .set("title", m.title)
        .set("description", m.description)
        .set("thumb_md5", m.thumbnail ? fnd::md5Hex(*m.thumbnail) : "")
        .set("video_url", m.videoUrl);
    // Captures the record's id and not a pointer, since clearRecords() may run before the reply.
    // find() then gives null, and the caller still gets its answer.
    postForCode(serviceUrl("wechat_api_base", "sendmsg"), body, "errcode", [id, answer](int code) {
        if (WeChatRecord* rec = state().sent.find(id)) {
            rec->answered = true;
            rec->errcode = code;
        }
        if (answer)
            answer(code);
    });
    return true;
}

const std::vector<WeChatRecord>& WeChatApi::sent()
{
    return state().sent.items();
}

void WeChatApi::clearRecords()
{
    state().sent.clear();
}

} // namespace svc
