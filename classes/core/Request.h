#pragma once
// The request layer: screens start tagged GET and POST requests and get
// each reply back on the main run loop in one callback, dispatched by tag.
// Entries are kept per delegate and tag: two screens may use the same tag
// without one evicting the other. A (delegate, tag) pair has at most one
// entry; the first reply to complete on it goes to its delegate, and
// nothing is handed on once it was cancelled.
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
    // Fields go in name order without regard to case; a list value goes as
    // one field "name[]" per element.
    void requestPost(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                     const fnd::Json& paras);
    // The same with paras as a JSON object body.
    void requestPostForJSON(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                            const fnd::Json& paras);

    // Drops the delegate's entry of the tag and stops its transfers (GET or
    // POST); its reply reaches nobody. Other delegates' entries of the same
    // tag stay. Nothing happens without such an entry. From another thread
    // the cancel is handed to the main loop.
    static void cancelRequestByTag(const std::string& tag, const RequestDelegate* delegate);
    // The same for every delegate's entry of the tag.
    static void cancelRequestByTag(const std::string& tag);

    // Whether the tag has an entry (of that delegate, or of any) (main loop).
    static bool hasRequest(const std::string& tag, const RequestDelegate* delegate);
    static bool hasRequest(const std::string& tag);

    // A new tag: the wall clock in milliseconds since 1970 written with
    // "%f". Every tag is greater than the one before by at least 0.001 ms,
    // so two tags made within one clock reading (or after the clock was set
    // back) still differ in their text. Any thread.
    static std::string newTag();
};
