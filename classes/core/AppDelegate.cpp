#include "AppDelegate.h"

#include "UITimer.h"
#include "net/HttpClient.h"

std::shared_ptr<AppDelegate> AppDelegate::sharedPointer()
{
    // Made once and never destroyed: requests and observers hold it to the end.
    static auto* instance = new std::shared_ptr<AppDelegate>(new AppDelegate());
    return *instance;
}

AppDelegate& AppDelegate::sharedInstance()
{
    return *sharedPointer();
}

AppDelegate::AppDelegate()
{
    // The server clock follows every configuration reply, the silent
    // foreground ones included.
    UITimer::observeResponses(net::HttpClient::shared(), [] { return configAddress(); });
}

AppDelegate::~AppDelegate() = default;
