#pragma once
// Shortcuts for the push-server client's HTTP requests: each makes an
// HttpRequest with the caller's request id, header fields, body, method and
// timeout (0 means 20 s), and starts it.
#include <map>
#include <memory>
#include <string>

#include "HttpRequest.h"

class vulNet {
public:
    using Headers = std::map<std::string, std::string>; // field name -> value

    static vulNet& sharedInstance();

    std::shared_ptr<HttpRequest> httpPost(const std::string& url, const std::string& requestId, const Headers& headers,
                                          const std::string& body, int timeout,
                                          std::shared_ptr<HttpRequestDelegate> delegate);
    std::shared_ptr<HttpRequest> httpPost(const std::string& url, const std::string& requestId, const Headers& headers,
                                          const std::string& body, int timeout, HttpRequest::Finish finish);
    // The body as raw bytes.
    std::shared_ptr<HttpRequest> httpPostData(const std::string& url, const std::string& requestId,
                                              const Headers& headers, const std::string& data, int timeout,
                                              std::shared_ptr<HttpRequestDelegate> delegate);
    std::shared_ptr<HttpRequest> httpGet(const std::string& url, const std::string& requestId, const Headers& headers,
                                         int timeout, std::shared_ptr<HttpRequestDelegate> delegate);
    std::shared_ptr<HttpRequest> httpGet(const std::string& url, const std::string& requestId, const Headers& headers,
                                         int timeout, HttpRequest::Finish finish);
    // httpGet without header fields.
    std::shared_ptr<HttpRequest> httpDownload(const std::string& url, const std::string& requestId, int timeout,
                                              HttpRequest::Finish finish);

    // The network is up, and whether it is the cellular one.
    bool isNetworkAvailable() const;
    bool isNetworkWWAN() const;

    // The timeout a request gets for the given one.
    static int timeoutFor(int timeout) { return timeout == 0 ? 20 : timeout; }

private:
    vulNet() = default;
    std::shared_ptr<HttpRequest> make(const std::string& url, const std::string& requestId, const Headers& headers,
                                      int timeout, const std::string& method);
};
