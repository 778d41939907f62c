#pragma once
// One call of the Sina Weibo API made through a signed-in client: a path
// relative to the API base (setting sina_api_base), text and image
// parameters and a method. POST carries everything in its body (a form,
// or multipart/form-data when there is an image), the access token
// included; GET puts the texts in the query and the token in an
// Authorization header, never in the address. The request holds its
// delegate until it has reported (or is cancelled).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "net/HttpTypes.h"

namespace net {
class HttpClient;
}

namespace svc {

class SinaWeibo;

inline constexpr const char* kSinaErrorDomain = "SinaWeiboSDKErrorDomain";

struct SinaError {
    int code = 0;
    std::string message;
    fnd::Json reply; // the service's error reply, when it sent one
};

// Error codes the service uses for a token that no longer works.
bool isSinaTokenError(int code);

struct SinaParams {
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, std::string>> images; // name, image bytes
    SinaParams& text(std::string name, std::string value)
    {
        texts.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    SinaParams& image(std::string name, std::string bytes)
    {
        images.emplace_back(std::move(name), std::move(bytes));
        return *this;
    }
};

class SinaWeiboRequest;

class SinaWeiboRequestDelegate {
public:
    virtual ~SinaWeiboRequestDelegate() = default;
    virtual void requestDidReceiveResponse(SinaWeiboRequest& request, int status) {}
    virtual void requestDidReceiveRawData(SinaWeiboRequest& request, const std::string& data) {}
    virtual void requestDidFailWithError(SinaWeiboRequest& request, const SinaError& error) {}
    // A reply that is JSON.
    virtual void requestDidFinishLoadingWithResult(SinaWeiboRequest& request, const fnd::Json& result) {}
    // A reply that is not JSON, as its bytes.
    virtual void requestDidFinishLoadingWithDataResult(SinaWeiboRequest& request, const std::string& data) {}
};

// What a request sent, for tests (the token is never recorded).
struct SinaRequestRecord {
    std::string path;
    std::string method;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, size_t>> images; // name, byte count
};

class SinaWeiboRequest : public std::enable_shared_from_this<SinaWeiboRequest> {
public:
    static constexpr double kTimeout = 180;

    SinaWeiboRequest(std::string path, SinaParams params, std::string method,
                     std::shared_ptr<SinaWeiboRequestDelegate> delegate);
    ~SinaWeiboRequest();

    const std::string& path() const { return m_path; }
    const std::string& method() const { return m_method; }
    const SinaParams& params() const { return m_params; }
    const std::string& url() const { return m_url; }
    std::shared_ptr<SinaWeiboRequestDelegate> delegate() const { return m_delegate; }
    // The delegate hears nothing more.
    void cancel();
    bool isFinished() const { return m_finished; }

    static const std::vector<SinaRequestRecord>& recorded();
    static void clearRecords();

private:
    friend class SinaWeibo;
    // Sends with the client's token; a refusal reports on the next turn.
    void start(const std::shared_ptr<SinaWeibo>& client, const std::string& token);
    void failLater(const SinaError& error, bool tokenError);
    void finished(const net::HttpResponse& r);
    void report(const std::function<void(SinaWeiboRequestDelegate&)>& call);

    std::string m_path;
    SinaParams m_params;
    std::string m_method;
    std::string m_url;
    std::shared_ptr<SinaWeiboRequestDelegate> m_delegate;
    std::shared_ptr<SinaWeibo> m_client; // until the request has reported
    std::shared_ptr<SinaWeiboRequest> m_self;
    net::RequestId m_request = 0;
    net::HttpClient* m_http = nullptr;
    bool m_finished = false;
};

} // namespace svc
