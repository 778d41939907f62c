/*
 * Builds the JSON bodies of the two push-server calls, posts them through vulNet with itself as
 * the delegate, and passes the outcomes on. The request id travels in the request's contentId;
 * requestFinish compares it to choose the callback. Since post() uses shared_from_this(), the
 * client must be owned by a shared_ptr before either call.
 */
#include "dorWebClient.h"

#include <cstdio>

#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"
#include "vulJson.h"
#include "vulNet.h"

namespace {

constexpr int kTimeoutSeconds = 20;

// Takes exactly two hex digits. The check comes first because std::stoul alone would accept a sign
// or leading blanks and throw on other text. On false, out is left untouched.
bool hexByte(const std::string& text, unsigned* out)
{
    if (text.size() != 2 || !isxdigit((unsigned char)text[0]) || !isxdigit((unsigned char)text[1]))
        return false;
    *out = (unsigned)std::stoul(text, nullptr, 16);
    return true;
}

} // namespace

// Also nullopt when the address is not six two-digit fields; clientRegister then sends no "mac".
std::optional<std::string> dorWebClient::getMacAddr()
{
    std::string address = fnd::Device::current().hardwareAddress();
    if (address.empty()) {
        printf("Error: if_nametoindex error\n");
        return std::nullopt;
    }
    // Six bytes in hexadecimal, separated by ':' or '-'.
    unsigned bytes[6];
    size_t at = 0;
    for (int i = 0; i < 6; i++) {
        // The fields of a 17-character address start at 0, 3, 6, 9, 12 and 15. The last one runs
        // to the end of the text, so anything trailing makes it longer than two characters and the
        // address is refused.
        size_t end = i < 5 ? address.find_first_of(":-", at) : address.size();
        if (end == std::string::npos || !hexByte(address.substr(at, end - at), &bytes[i])) {
            printf("Error: sysctl, take 2\n");
            return std::nullopt;
        }
        at = end + 1;
    }
    return fnd::format("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

std::shared_ptr<HttpRequest> dorWebClient::post(const std::string& path, const std::string& requestId,
                                                const fnd::Json& body)
{
    // The paths begin with '/', so the setting is joined to them without a separator.
    return vulNet::sharedInstance().httpPost(fnd::Settings::get(fnd::kSettingPushServer) + path, requestId,
                                             {{"Content-Type", "application/json"}},
                                             vulJson::sharedInstance().jsonFromDic(body), kTimeoutSeconds,
                                             shared_from_this());
}

std::shared_ptr<HttpRequest> dorWebClient::clientRegister()
{
    fnd::Json body = fnd::Json::object();
    body.set("os", "ios").set("version", fnd::Device::current().systemVersion());
    if (std::optional<std::string> mac = getMacAddr())
        body.set("mac", *mac);
    return post(kPushRegisterPath, kPushRegisterId, body);
}

// With an empty token no request is made, so no callback follows either; the nullptr is the only
// sign.
std::shared_ptr<HttpRequest> dorWebClient::bindPushPushToken(const std::string& token, const std::string& did)
{
    if (token.empty())
        return nullptr;
    fnd::Json body = fnd::Json::object();
    body.set("appId", fnd::Settings::get(fnd::kSettingPushAppId));
    if (!did.empty())
        body.set("did", did);
    body.set("cid", token);
    return post(kPushSubscribePath, kPushSubscribeId, body);
}

// Status 200 alone is not enough: a body such as [1] parses, but is reported as -1.
void dorWebClient::requestSuccess(HttpRequest& request)
{
    fnd::Json reply = vulJson::sharedInstance().jsonToDic(request.receivedData);
    // Only an object can carry what the caller reads ("id").
    if (!reply.isObject()) {
        requestFinish(request.contentId, -1, fnd::Json());
        return;
    }
    requestFinish(request.contentId, 0, reply);
}

// The status is not passed on, so 404 and 500 look the same to the delegate.
void dorWebClient::requestFailed(HttpRequest& request)
{
    requestFinish(request.contentId, -1, fnd::Json());
}

void dorWebClient::disConnect(HttpRequest& request)
{
    if (auto d = delegate.lock())
        d->disConnect();
    // A server that cannot be reached is a failed call like any other.
    requestFinish(request.contentId, -1, fnd::Json());
}

// A cancelled call gets this callback only, with no result through requestFinish.
void dorWebClient::httpCancel()
{
    if (auto d = delegate.lock())
        d->httpCancel();
}

// The outcome is logged even when the delegate is gone. An id that matches neither call reaches no
// callback.
void dorWebClient::requestFinish(const std::string& requestId, int result, const fnd::Json& data)
{
    fprintf(stderr, "push %s: %d %s\n", requestId.c_str(), result, data.dump().c_str());
    auto d = delegate.lock();
    if (!d)
        return;
    if (requestId == kPushRegisterId)
        d->clientRegisterRSP(result, data);
    else if (requestId == kPushSubscribeId)
        d->bindPushPushTokenRSP(result, data);
}
