/*
 * Posts share messages for QZone to a configured service and keeps a record of each with its
 * answer. One process-wide State holds the app id, the availability flags and the bounded list of
 * records. Constructing a TencentOAuth sets the id; a send without one is refused. An accepted
 * send is recorded first and then posted, and the reply finds its record again by id.
 */
#include "services/QQApi.h"

#include "foundation/Digest.h"
#include "foundation/Json.h"
#include "services/ServiceHttp.h"
#include "services/ShareRecords.h"

namespace svc {

namespace {

struct State {
    std::string appId;
    bool qzoneSso = true;
    bool qqSso = true;
    bool qzoneInstalled = true;
    RecordList<QZoneRecord> sent{QQApi::kMaxRecords};
};

State& state()
{
    static State s;
    return s;
}

} // namespace

TencentOAuth::TencentOAuth(std::string appId, TencentOAuthDelegate* delegate)
    : m_appId(std::move(appId)), m_delegate(delegate)
{
    // Passes the member, since the parameter has already been moved from.
    QQApi::registerAppId(m_appId);
}

void QQApi::registerAppId(const std::string& appId)
{
    // An empty id leaves an earlier registration standing.
    if (!appId.empty())
        state().appId = appId;
}

const std::string& QQApi::registeredAppId()
{
    return state().appId;
}

bool QQApi::isQZoneSSOAvailable()
{
    return state().qzoneSso;
}

void QQApi::setQZoneSSOAvailable(bool on)
{
    state().qzoneSso = on;
}

bool QQApi::isQQSSOAvailable()
{
    return state().qqSso;
}

void QQApi::setQQSSOAvailable(bool on)
{
    state().qqSso = on;
}

bool QQApi::isQZoneInstalled()
{
    return state().qzoneInstalled;
}

void QQApi::setQZoneInstalled(bool on)
{
    state().qzoneInstalled = on;
}

int QQApi::sendReqToQZone(const QZoneMessage& m, std::function<void(int ret)> answer)
{
    State& s = state();
    if (s.appId.empty())
        return QQApiNotRegistered;
    // One flag set is enough; the send is refused only when all three are off.
    if (!s.qzoneSso && !s.qqSso && !s.qzoneInstalled)
        return QQApiNotInstalled;
    uint64_t id = s.sent.add(QZoneRecord{s.appId, m, false, -1});
    fnd::Json images = fnd::Json::array();
    for (const std::string& u : m.imageUrls)
        images.push(u);
    fnd::Json body = fnd::Json::object();
    // The preview image does not travel, only the MD5 of its bytes, or empty text without an
    // image.
    body.set("appid", s.appId)
        .set("title", m.title)
        .set("description", m.description)
        .set("url", m.url)
        .set("flash_url", m.flashUrl)
        .set("image_urls", images)
        .set("preview_md5", m.previewData.empty() ? "" : fnd::md5Hex(m.previewData));
    // Captures the id and not a pointer, because later sends can move the entries or drop this one
    // before the reply comes.
    postForCode(serviceUrl("qq_api_base", "share/qzone"), body, "ret", [id, answer](int ret) {
        if (QZoneRecord* rec = state().sent.find(id)) {
            rec->answered = true;
            rec->ret = ret;
        }
        // Runs even when the record has gone, for instance after clearRecords().
        if (answer)
            answer(ret);
    });
    // Says only that the post was started; the service's verdict comes through answer.
    return QQApiSendSuccess;
}

const std::vector<QZoneRecord>& QQApi::sent()
{
    return state().sent.items();
}

void QQApi::clearRecords()
{
    state().sent.clear();
}

} // namespace svc
