// The bar's views and layout, the zoom styles, the viewer's actions, the
// one-second tick with its day change, and the clean-up.
#include "TimeShiftedView.h"

#include <cmath>

#include "LocalNowTime.h"
#include "UISlider_touch.h"
#include "ui/Animation.h"
#include "ui/GestureRecognizer.h"
#include "ui/Image.h"
#include "ui/Layer.h"

namespace {

// Horizontal points of a style's ruler over the bar's days.
double contentWidthOf(int style, int days, double barWidth)
{
    // days counts the days before today, so a ruler covers days + 1 of them. The hour style has
    // 144 ticks a day (ten minutes each) and the minute style 720 (two minutes each). With 6 days
    // back that gives 12 * 144 * 7 + 1 = 12097 points and 9 * 720 * 7 + 1 = 45361 points.
    switch (style) {
    case TimeShiftedView::kStyleDay:
        return barWidth - 2;
    case TimeShiftedView::kStyleHour:
        return 12.0 * 144 * (days + 1) + 1;
    default:
        return 9.0 * 720 * (days + 1) + 1;
    }
}

int nint(double v)
{
    return (int)std::lround(v);
}

} // namespace

TimeShiftedView::TimeShiftedView() : TimeShiftedView(ui::Rect()) {}

TimeShiftedView::TimeShiftedView(const ui::Rect& frame) : ui::View(frame) {}

TimeShiftedView::~TimeShiftedView()
{
    // Steps and the tick capture a raw this, so what is still scheduled must go before the object
    // does. The scroller is shared and may outlive the bar, hence the cleared delegate.
    fnd::RunLoop::main().cancelTarget(this);
    if (scrollView)
        scrollView->setDelegate(nullptr);
}

std::weak_ptr<TimeShiftedView> TimeShiftedView::weakSelf()
{
    // Works only while a shared_ptr owns the bar, so it must be created as one before the first
    // render starts.
    return std::static_pointer_cast<TimeShiftedView>(shared_from_this());
}

void TimeShiftedView::after(Step step, double seconds, std::function<void()> fn)
{
    // Each step has one slot, so scheduling it again replaces the pending run instead of adding a
    // second one. Passing this as the last argument ties the timer to the bar for cancelTarget.
    fnd::Timer& pending = m_steps[(size_t)step];
    pending.invalidate();
    pending = fnd::RunLoop::main().postAfter(
        seconds,
        [this, fn = std::move(fn)] {
            if (!m_cleaned)
                fn();
        },
        this);
}

void TimeShiftedView::createUIbyFrame(const ui::Rect& frame, const std::string& channelId, const std::string& p2pId,
                                      const std::string& zhiboVDN, const std::string& shiyiEPG,
                                      const std::string& copyrightUrl)
{
    m_strVDNUrl = zhiboVDN;
    m_strEPGUrl = shiyiEPG;
    m_strCopyrightUrl = copyrightUrl;
    m_strChannelID = channelId;
    m_strP2PID = p2pId;
    setFrame(frame);

    m_getType = kGetVDN;
    m_iDay = 6;
    // Must be set before initUI, because initSlider sizes the thumb and track images from it. A
    // frame 140 high leaves 100 for the scroller and gives a thumb 66 high.
    m_fRealHeight = (float)(frame.height() - kTopHeight);
    m_curStyle = kStyleMinute;
    timeImgDay = timeImgHour = timeImgMinute = ui::Image();
    epgImgHour = epgImgMinute = ui::Image();

    initUI();
    getVDNContent();
}

void TimeShiftedView::initUI()
{
    setClipsToBounds(true);
    scrollView = std::make_shared<ui::ScrollView>();
    scrollView->setBackgroundColor(ui::Color::clear());
    // The scroller lets its content draw above its own frame, into the top strip; the bar's own
    // clipping is then the outer limit.
    scrollView->setClipsToBounds(false);
    scrollView->setDelegate(this);
    addSubview(scrollView);

    scrollImgView = std::make_shared<ui::ImageView>();
    scrollImgView->setUserInteractionEnabled(true);
    scrollView->addSubview(scrollImgView);
    epgImgView = std::make_shared<ui::ImageView>();
    epgImgView->setUserInteractionEnabled(true);
    scrollView->addSubview(epgImgView);

    initSlider();
    scrollView->addSubview(m_PopSlider);
    // The slider and its label stay hidden until there is a ruler to stand on; changeStyle shows
    // them for a cached ruler, installRuler for a freshly drawn one.
    m_PopSlider->setHidden(true);
    m_PopSlider->timeLabel()->setHidden(true);
}

void TimeShiftedView::initSlider()
{
    m_PopSlider = std::make_shared<PopoverSlider>();
    PopoverSlider& s = *m_PopSlider;
    s.addTarget(this, [this](ui::Control&) { SeekbarTouchDown(); }, ui::TouchDown);
    s.addTarget(this, [this](ui::Control&) { SeekbarValueChanged(); }, ui::ValueChanged);
    s.addTarget(this, [this](ui::Control&) { SeekbarTouchCancel(); }, ui::TouchUpInside | ui::TouchUpOutside);
    addTapGestureWithTarget(s, this, [this](ui::Slider&) { ValueChanged(); });

    const double h = 0.66 * m_fRealHeight;
    const ui::Image thumb = ui::Image::named("thumbImg.png").scaledTo(ui::Size(12, h));
    s.setThumbImage(thumb, ui::StateNormal);
    s.setThumbImage(thumb, ui::StateHighlighted);
    s.setMinimumTrackImage(ui::Image::named("minImg.png").scaledTo(ui::Size(10, h)).stretchable(5, 0));
    s.setMaximumTrackImage(ui::Image::named("maxImg.png").scaledTo(ui::Size(10, h)).stretchable(5, 0));
}

// ---------------------------------------------------------------------------
// Layout

void TimeShiftedView::changeStyle(int style)
{
    if (m_cleaned)
        return;
    const double W = bounds().width();
    const double R = m_fRealHeight;

    // 1. The window: from local midnight m_iDay days back to the next one.
    m_iCurTime = LocalNowTime::getUnixTimeStamp() + m_iLocalDeltaTime;
    const LocalNowTime now(m_iCurTime);
    // Local midnight is found by taking off the time of day: at 15:20:10 that is 54000 + 1200 + 10
    // = 55210 seconds. The window's start and end both follow from it.
    const int midnight = m_iCurTime - 3600 * now.Hour - 60 * now.Minutes - now.Second;
    m_iBeginTime = midnight - 86400 * m_iDay;
    m_iTomorrow = midnight + 86400;

    // 2. The style.
    m_curStyle = style;
    switch (style) {
    case kStyleDay:
        // The day style fits all its days into the visible width: 703 points and 7 days give 100
        // points a day.
        m_fMinorTickDistance = (float)((W - 3) / (m_iDay + 1));
        m_iPerMajorTick = 1;
        break;
    case kStyleHour:
        m_fMinorTickDistance = 12;
        m_iPerMajorTick = 6;
        break;
    default:
        m_fMinorTickDistance = 9;
        m_iPerMajorTick = 30;
        break;
    }
    m_contentWidth = contentWidthOf(style, m_iDay, W);
    // Points per second, the one scale used for the slider, centring, edge scrolling and taps. In
    // the minute style it is 45361 / 604800, about 0.075, so a two-minute tick is 9 points wide.
    m_fSecondDelta = (float)(m_contentWidth / ((m_iDay + 1) * 86400.0));

    // 3. The scroller; the day style does not scroll.
    scrollView->setFrame(ui::Rect(0, kTopHeight, W, R));
    scrollView->setContentSize(ui::Size(style == kStyleDay ? W : m_contentWidth, R));

    // 4. The slider, from the window's start to now.
    PopoverSlider& s = *m_PopSlider;
    // The width covers the seconds from the window's start to now, plus 12 points, the width of
    // the thumb image set in initSlider. UpdateSlider later widens this same frame.
    s.setFrame(ui::Rect(-7, 0.34 * R, (m_iCurTime - m_iBeginTime) * (double)m_fSecondDelta + 12, 0.66 * R));
    s.setBeginTime(m_iBeginTime);
    s.setMinimumValue(0);
    s.setMaximumValue(m_iCurTime - m_iBeginTime);
    // A value of 0 counts as no position yet and goes to the present. Other values are seconds
    // from the window's start, not points, so they survive a change of zoom unchanged.
    if (s.value() == 0)
        s.setValue(s.maximumValue());

    // 5.
    centre(s.value());

    // 6. The ruler, drawn once per style and day.
    scrollImgView->setFrame(ui::Rect(0, 0, m_contentWidth, scrollView->frame().height()));
    const ui::Image& ruler = style == kStyleDay ? timeImgDay : style == kStyleHour ? timeImgHour : timeImgMinute;
    if (!ruler.isNull()) {
        scrollImgView->setImage(ruler);
        s.setHidden(false);
        s.timeLabel()->setHidden(false);
    } else {
        // The drawing happens on a worker, so the previous image stays until installRuler replaces
        // it.
        createTSImg();
    }

    // 7. The guide band: shown and tappable in the minute style.
    epgImgView->setFrame(ui::Rect(0, 0, m_contentWidth, 0.33 * scrollView->frame().height()));
    if (style == kStyleMinute) {
        if (!epgImgMinute.isNull()) {
            epgImgView->setImage(epgImgMinute);
        } else {
            getEpg(m_strEPGUrl);
            // The recognizer is made once; later layouts that fetch the guide again must not add
            // another, or one tap would seek twice.
            if (!m_epgTap) {
                m_epgTap = std::make_shared<ui::TapGestureRecognizer>();
                m_epgTap->numberOfTapsRequired = 1;
                m_epgTap->numberOfTouchesRequired = 1;
                m_epgTap->addTarget(this, [this](ui::GestureRecognizer& g) { tapEPG(g); });
                epgImgView->addGestureRecognizer(m_epgTap);
            }
        }
    }
    epgImgView->setHidden(style != kStyleMinute);

    // 8.
    scrollView->layer().addAnimation(ui::LayerAnimation::transition("oglFlip", "fromBottom", 0.5));
}

void TimeShiftedView::centre(double value)
{
    const double W = bounds().width();
    const double c = m_contentWidth;
    // L is the offset that puts the value in the middle. With W = 700 in the minute style, a value
    // of 300000 gives about 22500 - 350 = 22150 and is used as it is. A value of 604000 gives
    // about 44950, past the last offset of 45361 - 700 = 44661, so that limit is used instead.
    const double L = value * m_fSecondDelta - W / 2;
    if (L >= c - W)
        scrollView->setContentOffset(ui::Point(c - W, 0));
    else if (L > W / 2)
        scrollView->setContentOffset(ui::Point(L, 0));
}

void TimeShiftedView::fangda()
{
    // Zooming does nothing until a first ruler has been shown, so a layout cannot be piled on one
    // that has drawn nothing yet.
    if (m_cleaned || scrollImgView->image().isNull())
        return;
    if (m_curStyle == kStyleHour)
        changeStyle(kStyleMinute);
    else if (m_curStyle == kStyleDay)
        changeStyle(kStyleHour);
}

void TimeShiftedView::suoxiao()
{
    if (m_cleaned || scrollImgView->image().isNull())
        return;
    if (m_curStyle == kStyleMinute)
        changeStyle(kStyleHour);
    else if (m_curStyle == kStyleHour)
        changeStyle(kStyleDay);
}

// ---------------------------------------------------------------------------
// The viewer's actions

void TimeShiftedView::startRequest()
{
    // Lifts the block that cancelAllRequest sets; each of the viewer's seek actions comes through
    // here first.
    bCanceled = false;
    if (delegate)
        delegate->startTimeShift();
}

void TimeShiftedView::cnacelHide(bool cancel)
{
    if (delegate)
        delegate->cnacelHidePlayControl(cancel);
}

void TimeShiftedView::SeekbarTouchDown()
{
    startRequest();
    cnacelHide(true);
}

void TimeShiftedView::SeekbarValueChanged()
{
    PopoverSlider& s = *m_PopSlider;
    // While dragging, a thumb within 50 points of a visible edge moves the ruler 20 points per
    // change. With W = 700 and an offset of 1000, a position past 1650 scrolls to 1020 and one
    // below 1050 scrolls to 980. The day style has nothing to scroll.
    if (m_curStyle != kStyleDay) {
        const double W = bounds().width();
        const double a = s.value() * m_fSecondDelta;
        const ui::Point o = scrollView->contentOffset();
        if (a > o.x + W - 50)
            scrollView->setContentOffset(ui::Point(o.x + 20, o.y));
        else if (a < o.x + 50)
            scrollView->setContentOffset(ui::Point(o.x - 20, o.y));
    }
    s.setValue(s.value());
    // Previews use the shared connection, so each new drag position drops the request for the
    // previous one and the picture follows the latest moment.
    if (!m_hls5Pic.empty())
        getPic(m_iBeginTime + nint(s.value()));
}

void TimeShiftedView::SeekbarTouchCancel()
{
    // Playback starts on release, not on each drag step. The false here pairs with the true sent
    // by SeekbarTouchDown.
    playVideo();
    cnacelHide(false);
}

void TimeShiftedView::ValueChanged()
{
    PopoverSlider& s = *m_PopSlider;
    // A tap has no separate press and release, so the whole sequence of a drag runs here in one
    // go: request, value, preview and play.
    startRequest();
    s.setValue(s.value());
    if (!m_hls5Pic.empty())
        getPic(m_iBeginTime + nint(s.value()));
    s.autoShowHidePic();
    playVideo();
}

void TimeShiftedView::tapEPG(ui::GestureRecognizer& recognizer)
{
    startRequest();
    // The scale is 0 until the first layout, and dividing by it would give no usable time.
    if (recognizer.state() != ui::GestureState::Ended || !(m_fSecondDelta > 0))
        return;
    PopoverSlider& s = *m_PopSlider;
    const double x = recognizer.locationInView(epgImgView.get()).x;
    // From points to epoch seconds: x = 900 at 0.075 points a second is 12000 seconds, or 03:20 on
    // the window's first day.
    const double t = x / m_fSecondDelta + m_iBeginTime;
    for (size_t i = 0; i < epgTimeArray.size(); i++) {
        const EpgTimeEntry& e = epgTimeArray[i];
        if (!(e.start() <= t && t <= e.end()))
            continue;
        // A programme that has not started yet cannot be played, nor can one without a start time;
        // the tap ends here without trying later entries.
        if (e.start() == 0 || e.start() > m_iBeginTime + nint(s.maximumValue()))
            return;
        m_iEpgArrayIndex = (int)i;
        // UpdateSlider compares the play position with this end to notice when the programme is
        // over.
        m_iCurEpgEndTime = (int)e.end();
        s.setValue((double)(e.start() - m_iBeginTime));
        playVideo();
        const double W = bounds().width();
        ui::animate(0.5, [&] { scrollView->setContentOffset(ui::Point(s.value() * m_fSecondDelta - W / 2, 0)); });
        if (!m_hls5Pic.empty())
            getPic((int)e.start());
        s.autoShowHidePic();
        return;
    }
}

void TimeShiftedView::scrollViewWillBeginDragging(ui::ScrollView&)
{
    cnacelHide(true);
}

void TimeShiftedView::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    cnacelHide(false);
}

// ---------------------------------------------------------------------------
// The tick

void TimeShiftedView::UpdateSlider()
{
    if (m_cleaned)
        return;
    PopoverSlider& s = *m_PopSlider;
    // The maximum grows every second, playing or not, so the right end stays at the present. The
    // value moves only while playing, so a paused position falls further behind live.
    s.setMaximumValue(s.maximumValue() + 1);
    const ui::Rect f = s.frame();
    // The frame must grow by one second's points along with the maximum, or the thumb would drift
    // off the ruler's times.
    s.setFrame(ui::Rect(f.x(), f.y(), f.width() + m_fSecondDelta, f.height()));
    if (m_bPlaying)
        s.setValue(s.value() + 1);
    if (m_iBeginTime + nint(s.maximumValue()) >= m_iTomorrow)
        changeDay();
    // Programme ends matter only well behind live: a maximum of 604000 and a value of 603950 lag
    // by 50 seconds, so nothing is checked. An end time below 1 means no programme end is known.
    if (s.maximumValue() - s.value() > kBoundaryLag && m_iCurEpgEndTime >= 1 && !m_bCheckedEPG &&
        m_iBeginTime + nint(s.value()) > m_iCurEpgEndTime)
        checkNextEpg();
}

void TimeShiftedView::changeDay()
{
    // Cached images show the old window's dates. They must be emptied before changeStyle, which
    // would otherwise reuse them.
    timeImgDay = timeImgHour = timeImgMinute = ui::Image();
    epgImgHour = epgImgMinute = ui::Image();
    PopoverSlider& s = *m_PopSlider;
    // The window's start moves forward a day, so the same moment is 86400 seconds nearer to it:
    // 500000 becomes 413600. This has to precede changeStyle, which centres on the value.
    s.setValue(s.value() - 86400);
    changeStyle(m_curStyle);
}

// ---------------------------------------------------------------------------
// Clean-up

void TimeShiftedView::clearn()
{
    // Set first, because a render already on a worker cannot be recalled; when it comes back,
    // installRuler and installEpg see this flag and drop it.
    m_cleaned = true;
    delegate = nullptr;
    pTimerSeekbar.invalidate();
    for (fnd::Timer& t : m_steps)
        t.invalidate();
    fnd::RunLoop::main().cancelTarget(this);
    m_NetConnection.reset();
    m_netCntCopyRight.reset();
    // The views are null when the bar was never built, so each is tested. The slider's own
    // scheduled work is cancelled separately, as it is registered under the slider and not the
    // bar.
    if (m_PopSlider) {
        fnd::RunLoop::main().cancelTarget(m_PopSlider.get());
        m_PopSlider->removeFromSuperview();
    }
    if (epgImgView)
        epgImgView->removeFromSuperview();
    if (scrollImgView)
        scrollImgView->removeFromSuperview();
    if (scrollView) {
        scrollView->setDelegate(nullptr);
        scrollView->removeFromSuperview();
    }
    timeImgDay = timeImgHour = timeImgMinute = ui::Image();
    epgImgHour = epgImgMinute = ui::Image();
    m_epgData.reset();
    m_picData.reset();
    m_VDNData.reset();
    m_curTimeData.reset();
    m_copyRightData.reset();
    m_strChannelID.clear();
    m_strP2PID.clear();
    m_strEPGUrl.clear();
    m_strVDNUrl.clear();
    m_strCurTimeUrl.clear();
    m_strCopyrightUrl.clear();
    m_hls1Live.clear();
    m_hls4Video.clear();
    m_hls5Pic.clear();
    m_strDianPian.reset();
    epgTimeArray.clear();
    m_iEpgArrayCount = 0;
}
