#pragma once
// For the live module's tests: the player's side of a segment store,
// playlists and segments answered straight from it (the live client adds
// channel start-up and tracker errors in between).
#include <cstdint>

#include "CQaxLiveData.h"
#include "LiveM3u8Reply.h"

namespace qirotest {

class CStoreSrc : public CQaxLiveDataSrc {
public:
    explicit CStoreSrc(CQaxLiveData& s) : m_s(s) {}
    int LiveGetM3u8Msg(uint32_t clientId, uint32_t channelId, char* buf, int* pLen) override
    {
        uint32_t prev = 0;
        return m_s.GetM3u8Msg(clientId, channelId, &prev, buf, pLen);
    }
    int LiveGetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst, int* pLen) override
    {
        return m_s.GetTSData(clientId, channelId, number, dst, pLen, nullptr);
    }
    int LiveGetTSRecord(uint32_t clientId, uint32_t channelId, uint32_t number, TSDataInf* pRec) override
    {
        return m_s.GetTSData(clientId, channelId, number, nullptr, nullptr, pRec);
    }

private:
    CQaxLiveData& m_s;
};

} // namespace qirotest
