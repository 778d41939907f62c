#pragma once
// The application-wide object. It grows by concern, one source file each:
// AppDelegate.cpp (the instance), AppDelegateConfig.cpp (the remote
// configuration: its request, its arrival and lookup by entry name).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Request.h"
#include "foundation/Json.h"

class AppDelegate : public RequestDelegate {
public:
    static AppDelegate& sharedInstance();
    // The same object, as the delegate its requests hold.
    static std::shared_ptr<AppDelegate> sharedPointer();

    ~AppDelegate() override;

    // --- Remote configuration ---
    // The configuration server setting plus "/json/qita/yidongzhupeizhi/index.json":
    // the configuration request's address without its query, and its tag.
    static std::string configAddress();
    // GETs the configuration as "<address>?rnd=<seconds since 1970, six
    // decimals>" (no cache answers it) under the tag configAddress().
    // getUrlConfig hands the reply to this object; requestUrlConfig to the
    // delegate given, and with none the reply is dropped (only its Date
    // header matters then, read by the server clock).
    void getUrlConfig();
    void requestUrlConfig(std::shared_ptr<RequestDelegate> delegate);
    // The first good configuration reply of the process (a non-empty JSON
    // object) sets urlConfigData to its "data" (empty when missing); later
    // ones change nothing. True when reply was a good one.
    bool configDidArrive(const fnd::Json& reply);
    // The value of the first entry whose "title" equals name exactly;
    // nullopt before the configuration arrived or when no entry matches.
    // Entries that are not objects or have no text title are skipped.
    // Any thread.
    std::optional<std::string> urlByTag(const std::string& name) const;
    // The entries as the service sent them (null before arrival).
    fnd::Json urlConfigData() const;
    bool hasUrlConfig() const;

    // --- Replies of the delegate's own requests ---
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;

private:
    AppDelegate();

    mutable std::mutex m_configLock;
    fnd::Json m_urlConfigData; // set once
    bool m_hasUrlConfig = false;
};
