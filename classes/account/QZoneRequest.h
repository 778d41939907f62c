/*
 * Defines a social request that reports to a typed QZone delegate. The request overrides the base
 * class's private hooks and turns them into delegate callbacks, and it supplies the error domain
 * under which failures are named. Delegate and request are tied by one shared pointer, which lasts
 * until releaseParties drops it.
 */
#pragma once
// The QZone face of the social request: its delegate's callbacks and its
// error domain. No client issues QZone requests.
#include <memory>

#include "SocialRequest.h"

// Declared ahead because the callbacks below take a pointer to a class that is defined after them.
class QZoneRequest;

// Every callback is optional (the default does nothing).
class QZoneRequestDelegate {
public:
    virtual ~QZoneRequestDelegate() = default;
    virtual void qzonerequestDidReceiveResponse(QZoneRequest* request, const net::HttpClient::ResponseHead& response) {}
    virtual void qzonerequestDidReceiveRawData(QZoneRequest* request, const std::string& data) {}
    virtual void qzonerequestDidFailWithError(QZoneRequest* request, const SocialError& error) {}
    virtual void qzonerequestDidFinishLoadingWithResult(QZoneRequest* request, const SocialResult& result) {}
};

class QZoneRequest : public SocialRequest {
public:
    static std::shared_ptr<QZoneRequest> requestWithURL(const std::string& url, const std::string& httpMethod,
                                                        const SocialParams& params,
                                                        std::shared_ptr<QZoneRequestDelegate> delegate);

    // An owning reference: a delegate that also owns this request forms a cycle, which lasts until
    // releaseParties resets the pointer.
    std::shared_ptr<QZoneRequestDelegate> delegate;

    QZoneRequest(std::string url, std::string httpMethod, SocialParams params,
                 std::shared_ptr<QZoneRequestDelegate> delegate);

private:
    const char* errorDomain() const override { return kQZoneErrorDomain; }
    void tellResponse(const net::HttpClient::ResponseHead& response) override;
    void tellRawData(const std::string& data) override;
    void failedWithError(const SocialError& error) override;
    void tellResult(const SocialResult& result) override;
    void releaseParties() override { delegate.reset(); }
};
