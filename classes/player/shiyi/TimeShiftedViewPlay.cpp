// The play sequence: a copyright check of the position, then the
// time-shift stream from it (or the copyright slate); the programme found
// at the position; the next programme; the return to the live edge.
#include <cmath>
#include <cstdio>

#include "TimeShiftAddresses.h"
#include "TimeShiftedView.h"

namespace {

int nint(double v)
{
    return (int)std::lround(v);
}

} // namespace

void TimeShiftedView::delegatePlay(const std::string& url)
{
    if (delegate && !bCanceled)
        delegate->playChannel(url);
}

void TimeShiftedView::playVideo()
{
    if (m_cleaned)
        return;
    if (delegate && !m_bCheckedEPG)
        delegate->pausePlayer();
    m_copyRightData.reset();
    const int t = m_iBeginTime + nint(m_PopSlider->value());
    // The answer of an earlier check is no answer for this position.
    m_steps[(size_t)Step::PlayVideo].invalidate();
    m_netCntCopyRight.reset();
    m_copyRightData = std::string();
    const std::string url = shiyi::copyrightUrl(m_strCopyrightUrl, m_strP2PID, t + 5);
    if (!shiyi::isWebAddress(url)) {
        fprintf(stderr, "connection create error!\n");
        return;
    }
    m_netCntCopyRight = std::make_unique<net::UrlConnection>(requestFor(url), this);
}

void TimeShiftedView::doPlayVideo()
{
    if (m_cleaned)
        return;
    const int t = m_iBeginTime + nint(m_PopSlider->value());
    bool blocked = false;
    if (m_copyRightData && !m_copyRightData->empty()) {
        std::optional<fnd::Json> reply = fnd::Json::parse(*m_copyRightData);
        if (reply && shiyi::isBlocked(*reply)) {
            blocked = true;
            const fnd::Json& slate = (*reply)["copyright_url"];
            m_strDianPian = slate.isText() ? std::optional<std::string>(slate.textValue()) : std::nullopt;
        }
    }
    m_copyRightData.reset();

    m_iEpgArrayIndex = 0;
    for (size_t i = 0; i < epgTimeArray.size(); i++) {
        const EpgTimeEntry& e = epgTimeArray[i];
        if (e.start() <= t && t < e.end()) {
            m_iEpgArrayIndex = (int)i;
            m_iCurEpgEndTime = (int)e.end();
            break;
        }
    }

    if (blocked) {
        // A blocking answer without a slate plays nothing, as a failed check.
        if (m_strDianPian && !m_strDianPian->empty())
            delegatePlay(*m_strDianPian);
    } else if (!m_bCheckedEPG && !m_hls4Video.empty()) {
        m_strDianPian.reset();
        delegatePlay(shiyi::playUrl(m_hls4Video, t + 30));
    }
    m_bCheckedEPG = false;
}

void TimeShiftedView::checkNextEpg()
{
    m_bCheckedEPG = true;
    playVideo();
}

void TimeShiftedView::doNextEpg()
{
    if (m_cleaned || !m_PopSlider)
        return;
    m_iEpgArrayIndex += 1;
    if (m_iEpgArrayIndex < 0 || m_iEpgArrayIndex >= m_iEpgArrayCount || m_iEpgArrayIndex >= (int)epgTimeArray.size())
        return;
    const EpgTimeEntry& e = epgTimeArray[(size_t)m_iEpgArrayIndex];
    m_iCurEpgEndTime = (int)e.end();
    m_PopSlider->setValue((double)(e.start() - m_iBeginTime));
    playVideo();
}

void TimeShiftedView::returnLivePlaying(bool play)
{
    if (m_cleaned || !m_PopSlider)
        return;
    // A seek whose answer came after this would leave the live edge again.
    m_netCntCopyRight.reset();
    m_copyRightData.reset();
    m_steps[(size_t)Step::PlayVideo].invalidate();
    m_bCheckedEPG = false;
    PopoverSlider& s = *m_PopSlider;
    s.setValue(s.maximumValue());
    centre(s.value());
    if (play)
        playVideo();
}

std::optional<std::string> TimeShiftedView::getCurPlayTitle() const
{
    if (m_iEpgArrayIndex < 0 || m_iEpgArrayIndex >= (int)epgTimeArray.size())
        return std::nullopt;
    return epgTimeArray[(size_t)m_iEpgArrayIndex].titleText();
}
