#pragma once
// One HTTP exchange of the application's own social sign-in clients with an
// open platform: the address with its query, a form or multipart body for
// POST, the reply collected, read as JSON and judged for the platforms'
// error replies ("ret" not 0), then told to a delegate and, for API
// requests, to the client that issued them. TencentWeiboRequest and
// QZoneRequest are the two faces of this one request; they differ in their
// delegate's callbacks, their error domain and whether a client issues them.
//
// POST parameters travel in the body only (the address keeps its own
// query), so secrets, codes, tokens and posts stay out of every address a
// server or proxy logs. A request keeps its delegate (and its issuing
// client) alive until it has reported, and itself alive while it loads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "net/UrlConnection.h"
#include "ui/Image.h"

inline constexpr const char* kTencentWeiboErrorDomain = "TencentWeiboSDKErrorDomain";
inline constexpr const char* kQZoneErrorDomain = "QZoneSDKErrorDomain";
// Failed exchanges (no reply, time-out, bad address): the HTTP client's error.
inline constexpr const char* kHttpErrorDomain = "HttpClientErrorDomain";

// An error as the clients report it: a domain, a code and what the user
// information holds ("error": the reply or the information dictionary; the
// localized description).
struct SocialError {
    std::string domain;
    int code = 0;
    fnd::Json error;
    std::optional<std::string> description;
};

// What a finished request hands on: the parsed JSON value, or the raw body
// when it did not parse.
struct SocialResult {
    std::optional<fnd::Json> json;
    std::string data;
    bool isJson() const { return json.has_value(); }
    // The JSON value when it is an object (anything else is "not JSON" to a
    // reader that expects one).
    const fnd::Json* object() const { return json && json->isObject() ? &*json : nullptr; }
};

// A parameter value: a text, an image (sent as its PNG bytes) or a block of
// bytes sent as it is.
struct SocialValue {
    enum class Kind { Text, Image, Bytes };
    Kind kind = Kind::Text;
    std::string text; // Text and Bytes
    ui::Image image;
    bool isFile() const { return kind != Kind::Text; }
};

// The parameters of a request: a dictionary that keeps its keys in the
// order they were first set.
class SocialParams {
public:
    SocialParams& set(const std::string& key, std::string text);
    SocialParams& setImage(const std::string& key, ui::Image image);
    SocialParams& setBytes(const std::string& key, std::string bytes);
    bool remove(const std::string& key);
    const SocialValue* get(const std::string& key) const;
    bool has(const std::string& key) const { return get(key) != nullptr; }
    // The text of a text value; "" otherwise.
    std::string text(const std::string& key) const;
    size_t size() const { return m_entries.size(); }
    bool hasFiles() const;
    const std::vector<std::pair<std::string, SocialValue>>& entries() const { return m_entries; }

private:
    SocialValue& slot(const std::string& key);
    std::vector<std::pair<std::string, SocialValue>> m_entries;
};

// Percent-encodes text as UTF-8 for a query or form value: every character
// but the ASCII letters and digits and "-._~" is escaped.
std::string URLEncodedString(std::string_view text);

class SocialRequest : public std::enable_shared_from_this<SocialRequest>, private net::UrlConnectionDelegate {
public:
    static constexpr const char* kBoundary = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
    static constexpr double kTimeout = 180;

    // 36, 37, 38 and 40: the token is invalid or expired (39 is ordinary).
    static bool isTokenErrorCode(int code);

    // The address with the text parameters as its query: "&" after an
    // address that has a query, else "?" (kept even without pairs).
    static std::string serializeURL(const std::string& url, const SocialParams& params, const std::string& httpMethod);
    // The decoded value of the first "name=" in the text when it stands at
    // its start or after '#', '&' or '?'; nullopt otherwise ("+" stays).
    static std::optional<std::string> getParamValueFromUrl(const std::string& url, const std::string& paramName);
    // The form body of the text parameters: key=URLEncodedString(value)
    // joined by '&'.
    static std::string stringFromDictionary(const SocialParams& params);

    ~SocialRequest() override;

    std::string url;        // without the query the request adds
    std::string httpMethod; // "GET" or "POST"
    SocialParams params;

    // Builds the request and starts it. A request serves one exchange.
    void connect();
    // Cancels a running exchange and tells nobody.
    void disconnect();
    bool isLoading() const { return (bool)m_connection; }
    // The HTTP request connect sent (for tests).
    const net::HttpRequest& sentRequest() const { return m_sent; }

    // The POST body; *hasRawData tells whether it is multipart (then
    // boundary() names its boundary).
    std::string postBodyHasRawData(bool* hasRawData);
    const std::string& boundary() const { return m_boundary; }

protected:
    SocialRequest(std::string url, std::string httpMethod, SocialParams params);

    virtual const char* errorDomain() const = 0;
    // The delegate's four callbacks.
    virtual void tellResponse(const net::HttpClient::ResponseHead& response) = 0;
    virtual void tellRawData(const std::string& data) = 0;
    virtual void failedWithError(const SocialError& error) = 0;
    virtual void tellResult(const SocialResult& result) = 0;
    // The issuing client's two, when there is one.
    virtual void tellIssuerInvalidToken(const SocialError& error) {}
    virtual void tellIssuerFinished() {}
    // The exchange is over: let the delegate and the issuer go.
    virtual void releaseParties() {}

private:
    void connectionDidReceiveResponse(net::UrlConnection& c, const net::HttpClient::ResponseHead& response) override;
    void connectionDidReceiveData(net::UrlConnection& c, const std::string& data) override;
    void connectionDidFinishLoading(net::UrlConnection& c) override;
    void connectionDidFail(net::UrlConnection& c, const net::HttpError& error) override;
    void handleResponseData(const std::string& data);
    void end();

    std::unique_ptr<net::UrlConnection> m_connection;
    std::string m_responseData;
    std::string m_boundary;
    net::HttpRequest m_sent;
    std::shared_ptr<SocialRequest> m_self; // alive while loading
};
