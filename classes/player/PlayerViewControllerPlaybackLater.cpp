// Playback steps that later work fills in: replay of past programmes, the
// on-demand and single-video requests and replies, and the ads. Until then
// each records its call in stubCalls and changes nothing.
#include "PlayerViewController.h"

#include "foundation/Format.h"

void PlayerViewController::requestDianboBaseData()
{
    stubCalls.push_back("requestDianboBaseData");
}

void PlayerViewController::requestVideoBaseData()
{
    stubCalls.push_back("requestVideoBaseData");
}

void PlayerViewController::requestDianboPlayData()
{
    stubCalls.push_back("requestDianboPlayData");
}

void PlayerViewController::requestDianboLMLastData()
{
    stubCalls.push_back("requestDianboLMLastData");
}

void PlayerViewController::requestDianboM3U8()
{
    stubCalls.push_back("requestDianboM3U8");
}

void PlayerViewController::requestZhiboBackwatchVDNData()
{
    stubCalls.push_back("requestZhiboBackwatchVDNData");
}

void PlayerViewController::requestZhiboBackWatchProtectData(int64_t stlong)
{
    stubCalls.push_back(fnd::format("requestZhiboBackWatchProtectData %lld", (long long)stlong));
}

void PlayerViewController::handleRequestZhiboBackWatchVDNData(const fnd::Json&)
{
    stubCalls.push_back("handleRequestZhiboBackWatchVDNData");
}

void PlayerViewController::handleRequestZhiboBackWatchData(const fnd::Json&)
{
    stubCalls.push_back("handleRequestZhiboBackWatchData");
}

void PlayerViewController::handleDianboReply(int order, const std::string&, const fnd::Json&)
{
    stubCalls.push_back(fnd::format("handleDianboReply %d", order));
}

void PlayerViewController::handleADReply(int order, const std::string&, const std::string&, const fnd::Json&)
{
    stubCalls.push_back(fnd::format("handleADReply %d", order));
}

void PlayerViewController::requestZhiboADData(int index)
{
    // No pre-roll yet: the chain ends where it would, in the start.
    stubCalls.push_back(fnd::format("requestZhiboADData %d", index));
    startPlay();
}

void PlayerViewController::handleADPlayerEvents(double position)
{
    stubCalls.push_back(fnd::format("handleADPlayerEvents %d", (int)position));
}
