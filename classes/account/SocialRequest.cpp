/*
 * Builds an HTTP exchange from an ordered parameter list, runs it and sorts the reply into a
 * result or an error for the subclass to pass on. The connection's callbacks gather bytes in
 * m_responseData; a finished load goes through handleResponseData to end, a failed one through
 * failedWithError to end. m_connection doubles as the running flag and is tested again after
 * callbacks, because they may call disconnect. m_self holds the object until end or disconnect
 * takes it over.
 */
#include "SocialRequest.h"

#include "foundation/Digest.h"
#include "services/OAuthRedirect.h"

namespace {

// The file name of a file part; nothing reads it back.
constexpr const char* kPartFileName = "file";

std::string fileBytes(const SocialValue& v)
{
    return v.kind == SocialValue::Kind::Image ? v.image.pngData() : v.text;
}

} // namespace

// --- parameters

SocialValue& SocialParams::slot(const std::string& key)
{
    for (auto& [k, v] : m_entries)
        if (k == key)
            return v;
    // The reference returned is good until the next insertion, which may move the vector's
    // storage; the setters use it at once.
    m_entries.emplace_back(key, SocialValue());
    return m_entries.back().second;
}

SocialParams& SocialParams::set(const std::string& key, std::string text)
{
    SocialValue& v = slot(key);
    // Assigning the whole value also drops an image stored earlier under this key, while the key
    // keeps its place in the order.
    v = SocialValue{SocialValue::Kind::Text, std::move(text), ui::Image()};
    return *this;
}

SocialParams& SocialParams::setImage(const std::string& key, ui::Image image)
{
    SocialValue& v = slot(key);
    v = SocialValue{SocialValue::Kind::Image, "", std::move(image)};
    return *this;
}

SocialParams& SocialParams::setBytes(const std::string& key, std::string bytes)
{
    SocialValue& v = slot(key);
    v = SocialValue{SocialValue::Kind::Bytes, std::move(bytes), ui::Image()};
    return *this;
}

bool SocialParams::remove(const std::string& key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->first == key) {
            // Erasing invalidates the iterator, so the loop must stop here; slot keeps keys
            // unique, so no second match is left behind.
            m_entries.erase(it);
            return true;
        }
    return false;
}

const SocialValue* SocialParams::get(const std::string& key) const
{
    for (const auto& [k, v] : m_entries)
        if (k == key)
            return &v;
    return nullptr;
}

std::string SocialParams::text(const std::string& key) const
{
    const SocialValue* v = get(key);
    // The kind is tested because a Bytes value also keeps its content in the text field.
    return v && v->kind == SocialValue::Kind::Text ? v->text : "";
}

bool SocialParams::hasFiles() const
{
    for (const auto& e : m_entries)
        if (e.second.isFile())
            return true;
    return false;
}

std::string URLEncodedString(std::string_view text)
{
    return fnd::percentEscapeComponent(text);
}

// --- the request

bool SocialRequest::isTokenErrorCode(int code)
{
    return code == 36 || code == 37 || code == 38 || code == 40;
}

std::string SocialRequest::serializeURL(const std::string& url, const SocialParams& params, const std::string&)
{
    std::string pairs;
    for (const auto& [key, value] : params.entries()) {
        // Images and bytes never go into an address.
        if (value.isFile())
            continue;
        if (!pairs.empty())
            pairs += "&";
        // Keys go in as they are and values are escaped: a = "x y" added to an address without a
        // query gives "?a=x%20y".
        pairs += key + "=" + fnd::percentEscapeComponent(value.text);
    }
    std::string joiner = url.find('?') == std::string::npos ? "?" : "&";
    return url + joiner + pairs;
}

std::optional<std::string> SocialRequest::getParamValueFromUrl(const std::string& url, const std::string& paramName)
{
    // The "=" becomes part of the search, so "code" can't match "codec=1". In "a=1&code=x%20y",
    // "code=" is found at 4 after an '&', the value starts at 9 and runs to the end, and the
    // result is "x y".
    std::string name = paramName;
    if (name.empty() || name.back() != '=')
        name += "=";
    size_t at = url.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    if (at > 0) {
        char before = url[at - 1];
        if (before != '#' && before != '&' && before != '?')
            return std::nullopt;
    }
    size_t start = at + name.size();
    size_t end = url.find('&', start);
    return fnd::percentDecode(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string SocialRequest::stringFromDictionary(const SocialParams& params)
{
    std::string out;
    for (const auto& [key, value] : params.entries()) {
        if (value.isFile())
            continue;
        if (!out.empty())
            out += "&";
        out += key + "=" + URLEncodedString(value.text);
    }
    return out;
}

SocialRequest::SocialRequest(std::string u, std::string method, SocialParams p)
    : url(std::move(u)), httpMethod(std::move(method)), params(std::move(p))
{
}

SocialRequest::~SocialRequest() = default;

std::string SocialRequest::postBodyHasRawData(bool* hasRawData)
{
    bool multipart = params.hasFiles();
    if (hasRawData)
        *hasRawData = multipart;
    if (!multipart)
        return stringFromDictionary(params);

    // The fixed boundary, unless a value holds it: then one of our own.
    m_boundary = kBoundary;
    // A new boundary may clash too, so the whole list is searched again until a pass finds
    // nothing. This must settle before the body is built, since a boundary inside a value would
    // end its part early.
    for (bool clash = true; clash;) {
        clash = false;
        for (const auto& [key, value] : params.entries())
            if ((value.isFile() ? fileBytes(value) : value.text).find(m_boundary) != std::string::npos)
                clash = true;
        if (clash)
            m_boundary = "qiro" + svc::randomHex(20);
    }
    const std::string& b = m_boundary;
    // The body opens with a delimiter and each part then writes the one that follows it. Texts go
    // first, so the last part is a file; this branch has at least one, so the closing line is sure
    // to be written. With two files, the first ends in "--b" and the second in "--b--", b being
    // the boundary.
    std::string body = "--" + b + "\r\n";
    for (const auto& [key, value] : params.entries()) {
        if (value.isFile())
            continue;
        body += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n" + value.text + "\r\n--" + b + "\r\n";
    }
    size_t files = 0, total = 0;
    for (const auto& e : params.entries())
        total += e.second.isFile();
    for (const auto& [key, value] : params.entries()) {
        if (!value.isFile())
            continue;
        body += "Content-Disposition: form-data; name=\"" + key + "\";filename=\"" + kPartFileName + "\"\r\n";
        // Labelled as JPEG whatever it holds: the platforms read it so.
        body += "Content-Type:\"image/jpeg\"\r\n\r\n";
        body += fileBytes(value);
        // A separator between parts, the closing line after the last.
        body += ++files == total ? "\r\n--" + b + "--\r\n" : "\r\n--" + b + "\r\n";
    }
    return body;
}

void SocialRequest::connect()
{
    // A call during a running exchange is ignored, so the first one keeps its connection and its
    // buffer.
    if (m_connection)
        return;
    net::HttpRequest r;
    r.method = httpMethod;
    if (httpMethod == "POST") {
        // The body carries the parameters; the address keeps only its own query.
        r.url = url;
        bool multipart = false;
        // Building the body chooses m_boundary, so the header can be set only afterwards.
        r.body = postBodyHasRawData(&multipart);
        if (multipart)
            r.headers.set("Content-Type", "multipart/form-data; boundary=" + m_boundary);
    } else {
        r.url = serializeURL(url, params, httpMethod);
    }
    // The HTTP client keeps no cache: nothing is read from or offered to one.
    r.timeout = kTimeout;
    // Every request of these clients carries a token, the secret or a code:
    // the client refuses a plain-http far address (a failed exchange).
    r.carriesCredentials = true;
    // Copied here because r is moved into the connection below.
    m_sent = r;
    m_responseData.clear();
    // From here the request owns itself, so the caller may drop its pointer. It must already
    // belong to a shared_ptr, or shared_from_this throws.
    m_self = shared_from_this();
    // The delegate base is private, so the conversion has to happen inside this class; make_unique
    // couldn't do it.
    net::UrlConnectionDelegate* connectionDelegate = this;
    m_connection = std::make_unique<net::UrlConnection>(std::move(r), connectionDelegate);
}

void SocialRequest::disconnect()
{
    if (!m_connection)
        return;
    // m_self may be the last owner; the local pointer keeps the object alive until the members
    // below are cleared.
    auto self = std::move(m_self);
    m_connection.reset();
    m_responseData.clear();
    releaseParties();
}

void SocialRequest::connectionDidReceiveResponse(net::UrlConnection&, const net::HttpClient::ResponseHead& response)
{
    m_responseData.clear();
    // The callback may disconnect and so drop m_self; this copy keeps the object alive until the
    // call returns.
    auto self = m_self;
    tellResponse(response);
}

void SocialRequest::connectionDidReceiveData(net::UrlConnection&, const std::string& data)
{
    m_responseData += data;
}

void SocialRequest::connectionDidFinishLoading(net::UrlConnection&)
{
    auto self = m_self;
    if (!m_connection)
        return; // disconnected by a callback
    handleResponseData(m_responseData);
    end();
}

void SocialRequest::connectionDidFail(net::UrlConnection&, const net::HttpError& error)
{
    auto self = m_self;
    failedWithError(SocialError{kHttpErrorDomain, error.code, fnd::Json(), error.message});
    end();
}

void SocialRequest::handleResponseData(const std::string& data)
{
    // The delegate sees the raw bytes before they are judged. If it disconnects in answer, the
    // test below stops further reports.
    tellRawData(data);
    if (!m_connection)
        return;
    std::optional<fnd::Json> parsed = fnd::Json::parse(data);
    // "ret" decides whether the reply is an error, "errcode" which one. {"ret":3,"errcode":37}
    // goes to the issuer as an invalid token and then to the delegate; the same reply with 39 goes
    // to the delegate alone.
    if (parsed && parsed->isObject() && (*parsed)["ret"].asInt() != 0) {
        const fnd::Json& reply = *parsed;
        SocialError error{errorDomain(), (int)reply["errcode"].asInt(), reply, std::nullopt};
        if (reply["msg"].isText())
            error.description = reply["msg"].textValue();
        if (isTokenErrorCode(error.code)) {
            tellIssuerInvalidToken(error);
            // The caller hears of it too, or its busy indicator turns for ever.
            if (m_connection)
                failedWithError(error);
        } else {
            failedWithError(error);
        }
        return;
    }
    tellResult(parsed ? SocialResult{parsed, ""} : SocialResult{std::nullopt, data});
}

void SocialRequest::end()
{
    // The connection goes before the issuer is told, so isLoading is already false in that
    // callback. The parties are released last, because telling the issuer still needs it.
    auto self = std::move(m_self);
    m_responseData.clear();
    m_connection.reset();
    tellIssuerFinished();
    releaseParties();
}
