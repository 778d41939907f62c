#pragma once
// The request layer: screens start tagged GET and POST requests and get
// each reply back on the main run loop in one callback, dispatched by tag.
// A tag has at most one entry; a reply is handed to the delegate of the
// tag's entry at the time it completes, and nothing is handed on once the
// tag was cancelled.
#include <memory>
#include <string>

#include "foundation/Json.h"

class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    // On the main loop. str: the reply text, "" when there is none (failure,
    // HTTP error status, empty body). json: the reply decoded when its top
    // level is an object or an array, else null ("null", "42", HTML).
    virtual void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) = 0;
};

class Request {
public:
    Request() = default;

    // A GET: 20 s timeout, no cookies sent or kept. An address holding
    // "from" also carries "Referer: <mark_url>" and the service's own
    // User-Agent. refresh has no effect. The delegate is held until the
    // reply was handed on or the tag cancelled; with none the reply is
    // dropped (its response head is still seen by the client's hook).
    void requestGet(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                    bool refresh);
    // A POST of paras (a JSON object) as a URL-encoded form, with
    // "Accept: text/json"; the client's own timeout and cookie handling.
    void requestPost(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                     const fnd::Json& paras);
    // The same with paras as a JSON object body.
    void requestPostForJSON(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                            const fnd::Json& paras);

    // Drops the tag's entry and stops its transfer (GET or POST); its reply
    // reaches nobody. A tag without an entry does nothing. From another
    // thread the cancel is handed to the main loop.
    static void cancelRequestByTag(const std::string& tag);

    // Whether the tag has an entry (main loop).
    static bool hasRequest(const std::string& tag);
};
