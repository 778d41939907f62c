// The bar's requests (one shared connection, and the copyright check's
// own), the data chain from the stream description to the server's clock,
// and the ruler and band drawn on worker threads. A worker gets a copy of
// what it needs, taken on the main loop; what it draws is installed on the
// main loop only while the bar still shows the window it was drawn for.
#include <cstdint>
#include <cstdio>
#include <limits>

#include "EPGView.h"
#include "LocalNowTime.h"
#include "TimeShiftAddresses.h"
#include "TimeShiftedView.h"
#include "TimeStampView.h"
#include "foundation/DispatchQueue.h"
#include "ui/Screen.h"

namespace {

// The reply's text at key when it is an http(s) address, else "".
std::string webAddressOf(const fnd::Json& dict, const char* key)
{
    const fnd::Json& v = dict[key];
    return v.isText() && shiyi::isWebAddress(v.textValue()) ? v.textValue() : "";
}

// The latest server clock taken: the window reaches a day past it.
constexpr int kLatestServerTime = std::numeric_limits<int32_t>::max() - 2 * 86400;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

// What the guide's worker hands back to the main loop. The style and beginTime it was drawn for
// travel with it, so installEpg can tell whether the result still fits.
struct TimeShiftedView::EpgResult {
    bool isDictionary = false;
    int style = kStyleMinute;
    int beginTime = 0;
    ui::Image image;
    std::vector<EpgTimeEntry> entries;
};

net::HttpRequest TimeShiftedView::requestFor(const std::string& url)
{
    net::HttpRequest r;
    r.url = url;
    r.timeout = kRequestTimeout;
    // Reload, ignoring any local copy.
    r.cachePolicy = 1;
    // Limits a reply to 8 << 20 = 8388608 bytes, so a runaway body cannot fill the buffers.
    r.maxBodyBytes = kMaxReplyBytes;
    return r;
}

std::optional<std::string>& TimeShiftedView::bufferOf(int type)
{
    switch (type) {
    case kGetVDN:
        return m_VDNData;
    case kGetCurTime:
        return m_curTimeData;
    case kGetPic:
        return m_picData;
    default:
        return m_epgData;
    }
}

void TimeShiftedView::startShared(int type, const std::string& url)
{
    // The old connection goes before m_getType changes, because the callbacks choose buffer and
    // next step by m_getType alone; a late piece of the old reply would otherwise land in the new
    // request's buffer.
    m_NetConnection.reset();
    m_getType = type;
    bufferOf(type) = std::string();
    // With an unusable address no connection is made, so no callback follows and nothing further
    // is scheduled from here.
    if (!shiyi::isWebAddress(url)) {
        fprintf(stderr, "connection create error!\n");
        return;
    }
    m_NetConnection = std::make_unique<net::UrlConnection>(requestFor(url), this);
}

// ---------------------------------------------------------------------------
// The data chain

void TimeShiftedView::getVDNContent()
{
    // Results of an earlier description are emptied first, so a failed reload leaves no old
    // addresses behind. An empty m_hls5Pic also switches the previews off.
    m_VDNData.reset();
    m_strCurTimeUrl.clear();
    m_hls5Pic.clear();
    m_hls4Video.clear();
    m_hls1Live.clear();
    startShared(kGetVDN, shiyi::vdnUrl(m_strVDNUrl, m_strP2PID));
}

void TimeShiftedView::getVDNFinish()
{
    if (!m_VDNData || m_VDNData->empty())
        return;
    std::optional<fnd::Json> reply = fnd::Json::parse(*m_VDNData);
    m_VDNData.reset();
    // A reply of another shape ends the chain as an empty one does.
    if (!reply || !reply->isObject())
        return;
    const fnd::Json& hls = (*reply)["hls_url"];
    const fnd::Json& flv = (*reply)["flv_url"];
    // A section may be absent, but one that is present with another shape rejects the whole reply
    // before any address is stored.
    if ((reply->has("hls_url") && !hls.isObject()) || (reply->has("flv_url") && !flv.isObject()))
        return;
    // Unlike the other addresses, this one is taken as any text, without the http(s) test.
    m_hls1Live = hls["hls1"].isText() ? hls["hls1"].textValue() : "";
    m_hls4Video = webAddressOf(hls, "hls4");
    m_hls5Pic = webAddressOf(hls, "hls5");
    m_strCurTimeUrl = webAddressOf(flv, "flv5");
    // The clock request leads on to the first layout and the tick, so a description without a
    // clock address ends the chain here.
    if (!m_strCurTimeUrl.empty())
        getNetCurTime();
}

void TimeShiftedView::getNetCurTime()
{
    if (m_cleaned)
        return;
    m_curTimeData.reset();
    // A step left from an earlier clock reply would find the buffer just emptied and lay out by
    // the device's clock, so it is dropped before the new request.
    m_steps[(size_t)Step::FirstChangeStyle].invalidate();
    startShared(kGetCurTime, m_strCurTimeUrl);
}

void TimeShiftedView::firstChangeStyle()
{
    if (m_cleaned)
        return;
    int serverNow = 0;
    if (m_curTimeData && !m_curTimeData->empty())
        serverNow = shiyi::serverTime(*m_curTimeData).value_or(0);
    m_curTimeData.reset();
    const int device = LocalNowTime::getUnixTimeStamp();
    // A clock within two days of the largest second would carry the window's
    // next midnight (and the ticks after it) past it: broken, like none.
    if (serverNow < 1 || serverNow > kLatestServerTime)
        serverNow = device;
    m_iCurTime = serverNow;
    // Kept as an offset so that later layouts need no new request: a server at 1700000090 and a
    // device at 1700000000 give 90, which changeStyle adds to the device's clock.
    m_iLocalDeltaTime = m_iCurTime - device;
    // The layout comes first because it sets the slider's range and scale, which the return to the
    // live edge depends on. The old tick is stopped before the new one starts, since two would
    // move the slider two seconds each second.
    changeStyle(m_curStyle);
    returnLivePlaying(false);
    pTimerSeekbar.invalidate();
    pTimerSeekbar = fnd::RunLoop::main().scheduleRepeating(1.0, [this] { UpdateSlider(); }, this);
}

void TimeShiftedView::getEpg(const std::string& url)
{
    startShared(kGetEpg, shiyi::epgUrl(url, m_strChannelID));
}

void TimeShiftedView::getPic(int time)
{
    startShared(kGetPic, shiyi::picUrl(m_hls5Pic, time));
}

void TimeShiftedView::cancelAllRequest()
{
    // The flag stays set until startRequest clears it at the viewer's next action.
    bCanceled = true;
    m_NetConnection.reset();
    m_netCntCopyRight.reset();
}

// ---------------------------------------------------------------------------
// URL loading (main loop). A cancelled request reports nothing.

void TimeShiftedView::connectionDidReceiveResponse(net::UrlConnection& c, const net::HttpClient::ResponseHead& response)
{
    if (isSuccess(response.status))
        return;
    if (&c == m_netCntCopyRight.get()) {
        m_netCntCopyRight.reset();
        return;
    }
    // This destroys c, so c must not be used after it. The kind is read from m_getType, which the
    // reset leaves alone.
    m_NetConnection.reset();
    // A refused clock request still leads to the first layout; without a usable time,
    // firstChangeStyle falls back on the device's clock.
    if (m_getType == kGetCurTime)
        after(Step::FirstChangeStyle, 0.2, [this] { firstChangeStyle(); });
}

void TimeShiftedView::connectionDidReceiveData(net::UrlConnection& c, const std::string& data)
{
    // A body can arrive in several pieces, so they are appended and read only once loading has
    // finished.
    std::optional<std::string>& buffer = &c == m_netCntCopyRight.get() ? m_copyRightData : bufferOf(m_getType);
    if (!buffer)
        buffer = std::string();
    buffer->append(data);
}

void TimeShiftedView::connectionDidFinishLoading(net::UrlConnection& c)
{
    if (&c == m_netCntCopyRight.get()) {
        after(Step::PlayVideo, 0.2, [this] { doPlayVideo(); });
        return;
    }
    switch (m_getType) {
    case kGetVDN:
        after(Step::VDNFinish, 0.2, [this] { getVDNFinish(); });
        break;
    case kGetCurTime:
        after(Step::FirstChangeStyle, 0.2, [this] { firstChangeStyle(); });
        break;
    case kGetPic:
        // The picture goes straight to the slider, without the short delay of the chain's steps,
        // and its buffer is freed at once.
        m_PopSlider->setPicWithData(m_picData.value_or(""));
        m_picData.reset();
        break;
    default:
        getEPGFinish();
        break;
    }
}

void TimeShiftedView::connectionDidFail(net::UrlConnection& c, const net::HttpError&)
{
    if (&c == m_netCntCopyRight.get()) {
        m_netCntCopyRight.reset();
        return;
    }
    // Only the clock request has a fallback; a failed description, picture or guide simply ends.
    if (m_getType == kGetCurTime)
        after(Step::FirstChangeStyle, 0.1, [this] { firstChangeStyle(); });
}

// ---------------------------------------------------------------------------
// Renders

void TimeShiftedView::createTSImg()
{
    struct Job {
        ui::Rect frame;
        double scale;
        int days, beginTime, perMajor, style;
        float minor;
    };
    // Everything the worker needs is copied here on the main loop, so it never reads the bar's
    // fields while a zoom or day change alters them.
    const Job job{scrollImgView->frame(), ui::Screen::main().scale(), m_iDay, m_iBeginTime, m_iPerMajorTick,
                  m_curStyle, m_fMinorTickDistance};
    // A weak pointer keeps a slow render from holding the bar alive; if the bar is gone by then,
    // the image is discarded.
    std::weak_ptr<TimeShiftedView> weak = weakSelf();
    m_renders++;
    fnd::DispatchQueue::global().async([weak, job] {
        TimeStampView ruler(job.frame, job.scale);
        ruler.setDayCount(job.days, job.beginTime);
        ruler.setMinorTickDistance(job.minor, job.perMajor);
        ui::Image image = ruler.getImageFromStyle(job.style);
        fnd::RunLoop::main().post([weak, job, image] {
            if (auto bar = weak.lock())
                bar->installRuler(job.style, job.beginTime, image);
        });
    });
}

void TimeShiftedView::installRuler(int style, int beginTime, const ui::Image& image)
{
    // Counted down before any return, so dropped renders count as finished too. Both changes to
    // the counter happen on the main loop and need no lock.
    m_renders--;
    // A ruler of another day, or of a bar cleaned up meanwhile, is dropped.
    if (m_cleaned || beginTime != m_iBeginTime)
        return;
    (style == kStyleDay ? timeImgDay : style == kStyleHour ? timeImgHour : timeImgMinute) = image;
    // A ruler for a style the viewer has since left is cached but not shown: zoom from minute to
    // hour during the drawing, and the minute image waits for the next zoom in.
    if (style != m_curStyle)
        return;
    scrollImgView->setImage(image);
    m_PopSlider->setHidden(false);
    m_PopSlider->timeLabel()->setHidden(false);
}

void TimeShiftedView::getEPGFinish()
{
    struct Job {
        std::string bytes;
        ui::Rect frame;
        double scale;
        int beginTime, style;
        float secondDelta;
    };
    // The style and scale are those in force when the reply arrives, which may differ from those
    // when it was requested.
    Job job{m_epgData.value_or(""), epgImgView->frame(), ui::Screen::main().scale(), m_iBeginTime, m_curStyle,
            m_fSecondDelta};
    m_epgData.reset();
    std::weak_ptr<TimeShiftedView> weak = weakSelf();
    m_renders++;
    fnd::DispatchQueue::global().async([weak, job = std::move(job)] {
        auto result = std::make_shared<EpgResult>();
        result->style = job.style;
        result->beginTime = job.beginTime;
        std::optional<fnd::Json> guide = fnd::Json::parse(job.bytes);
        result->isDictionary = guide && guide->isObject();
        // Parsing runs on the worker too, so a week's guide does not hold up the main loop. The
        // day style shows no band, so none is drawn for it.
        if (result->isDictionary && job.style != kStyleDay) {
            EPGView band(job.frame, job.scale);
            result->image = band.getImageFromEpg(*guide, job.beginTime, job.secondDelta, job.style == kStyleMinute);
            result->entries = band.getEpgTimeArray();
            band.setEpgTimeArray({});
        }
        fnd::RunLoop::main().post([weak, result] {
            if (auto bar = weak.lock())
                bar->installEpg(*result);
        });
    });
}

void TimeShiftedView::installEpg(const EpgResult& r)
{
    m_renders--;
    // Not a dictionary: the list stays as it was.
    if (m_cleaned || !r.isDictionary || r.beginTime != m_iBeginTime)
        return;
    // The entries and the band image come from the same render and window, so a tap on the band is
    // matched against the programmes drawn there.
    epgTimeArray = r.entries;
    m_iEpgArrayCount = (int)epgTimeArray.size();
    if (r.style == kStyleHour)
        epgImgHour = r.image;
    else if (r.style == kStyleMinute)
        epgImgMinute = r.image;
    // The view changes only when the result's style is still the current one.
    if (r.style != kStyleDay && r.style == m_curStyle)
        epgImgView->setImage(r.image);
}
