#pragma once
// The time-shift bar of a live channel: a strip of the player's full-screen
// control bar with seven calendar days of the channel (today and the six
// before) on a scrolling time ruler, the programme guide as a band over it,
// and a slider whose thumb marks the play position; its right end is the
// present and moves on by a second every second. Dragging or tapping the
// slider, or tapping a programme, plays the channel from that moment; three
// zoom styles (day, hour, minute).
//
// The bar fetches its own data (the channel's stream description, the
// server's clock, the guide, preview thumbnails and a copyright check),
// draws the ruler and band on worker threads, and asks its delegate, the
// player, to play an address; it never touches the movie player.
//
//   TimeShiftedView.cpp      building, layout, zoom, the viewer's actions,
//                            the tick, the clean-up
//   TimeShiftedViewData.cpp  requests, the data chain and clock, renders
//   TimeShiftedViewPlay.cpp  the play sequence, return to live
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChangeVideoDelegate.h"
#include "EPGView.h"
#include "PopoverSlider.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "net/UrlConnection.h"
#include "ui/ImageView.h"
#include "ui/ScrollView.h"
#include "ui/View.h"

namespace ui {
class GestureRecognizer;
class TapGestureRecognizer;
}

class TimeShiftedView : public ui::View, public ui::ScrollViewDelegate, public net::UrlConnectionDelegate {
public:
    // Zoom styles.
    static constexpr int kStyleDay = 0;
    static constexpr int kStyleHour = 1;
    static constexpr int kStyleMinute = 2;
    // Kinds of request on the shared connection (m_getType).
    static constexpr int kGetVDN = 0;
    static constexpr int kGetCurTime = 1;
    static constexpr int kGetPic = 2;
    static constexpr int kGetEpg = 3;
    // Height of the strip above the scroller (zoom buttons, popover).
    static constexpr double kTopHeight = 40;
    // Every request of the bar gives up after this many seconds.
    static constexpr double kRequestTimeout = 10;
    // A reply larger than this is refused (a week's guide is far smaller).
    static constexpr size_t kMaxReplyBytes = 8u << 20;
    // Playing further behind live than this makes programme ends count.
    static constexpr int kBoundaryLag = 60;

    TimeShiftedView();
    explicit TimeShiftedView(const ui::Rect& frame);
    ~TimeShiftedView() override;
    const char* className() const override { return "TimeShiftedView"; }

    // ---- what the player calls (main loop)
    // Builds the bar and starts its data chain: the stream description,
    // then the server's clock, then the first layout.
    void createUIbyFrame(const ui::Rect& frame, const std::string& channelId, const std::string& p2pId,
                         const std::string& zhiboVDN, const std::string& shiyiEPG, const std::string& copyrightUrl);
    void setPlayerPlaying(bool playing) { m_bPlaying = playing; }
    // The slider to the live edge, scrolled into view; a seek still
    // waiting for its copyright check is dropped; with play, the play
    // sequence for that position too.
    void returnLivePlaying(bool play);
    // The title of the programme at the play position, nullopt when none.
    std::optional<std::string> getCurPlayTitle() const;
    // The copyright slate being played ("" when none).
    std::string getDianPianUrl() const { return m_strDianPian.value_or(""); }
    // The next programme, played (after a slate has ended).
    void doNextEpg();
    // The minute ruler has been drawn.
    bool firstIsOK() const { return !timeImgMinute.isNull(); }
    // Reads the server's clock again (and lays out, back at the live edge).
    void getNetCurTime();
    // Nothing reaches the delegate until the viewer touches the bar again;
    // both connections are dropped.
    void cancelAllRequest();
    // The final clean-up: no delegate, no timer, no request, no pending step
    // or render that could still act, no views.
    void clearn();
    // Zoom in (day to hour to minute) and out.
    void fangda();
    void suoxiao();

    ChangeVideoDelegate* delegate = nullptr; // not owned

    // ---- state (read by tests and the player)
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::ImageView> scrollImgView;
    std::shared_ptr<ui::ImageView> epgImgView;
    ui::Image timeImgDay, timeImgHour, timeImgMinute;
    ui::Image epgImgHour, epgImgMinute;
    std::shared_ptr<PopoverSlider> m_PopSlider;
    int m_getType = kGetVDN;
    std::string m_strChannelID;
    std::string m_strP2PID;
    std::string m_strEPGUrl;
    std::string m_strVDNUrl;
    std::string m_strCurTimeUrl;
    std::string m_strCopyrightUrl;
    std::string m_hls1Live;
    std::string m_hls4Video;
    std::string m_hls5Pic;
    std::optional<std::string> m_strDianPian;
    int m_curStyle = kStyleMinute;
    int m_iDay = 6;
    float m_fSecondDelta = 0;
    int m_iCurTime = 0;
    int m_iBeginTime = 0;
    int m_iTomorrow = 0;
    int m_iLocalDeltaTime = 0;
    float m_fRealHeight = 0;
    bool m_bPlaying = false;
    std::vector<EpgTimeEntry> epgTimeArray;
    int m_iEpgArrayIndex = 0;
    int m_iEpgArrayCount = 0;
    int m_iCurEpgEndTime = 0;
    bool m_bCheckedEPG = false;
    float m_fMinorTickDistance = 0;
    int m_iPerMajorTick = 1;
    bool bCanceled = false;
    // The content width of the current style.
    double contentWidth() const { return m_contentWidth; }
    // The one-second tick runs.
    bool isTicking() const { return pTimerSeekbar.isValid(); }
    // A request of the shared connection, or a copyright check, is in flight.
    bool isLoading() const { return m_NetConnection && m_NetConnection->isLoading(); }
    bool isCheckingCopyright() const { return m_netCntCopyRight && m_netCntCopyRight->isLoading(); }
    // Renders started and not yet back on the main loop.
    int rendersInFlight() const { return m_renders; }
    bool isCleaned() const { return m_cleaned; }

    // ---- the viewer's actions (wired by the bar itself)
    void SeekbarTouchDown();
    void SeekbarValueChanged();
    void SeekbarTouchCancel();
    void ValueChanged();
    void tapEPG(ui::GestureRecognizer& recognizer);
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    // ---- the steps (public for the player's and tests' reading)
    void changeStyle(int style);
    void UpdateSlider();
    void changeDay();
    void playVideo();
    void doPlayVideo();
    void checkNextEpg();
    void firstChangeStyle();

    // URL loading.
    void connectionDidReceiveResponse(net::UrlConnection& c, const net::HttpClient::ResponseHead& response) override;
    void connectionDidReceiveData(net::UrlConnection& c, const std::string& data) override;
    void connectionDidFinishLoading(net::UrlConnection& c) override;
    void connectionDidFail(net::UrlConnection& c, const net::HttpError& error) override;

private:
    void initUI();
    void initSlider();
    void getVDNContent();
    void getVDNFinish();
    void getEpg(const std::string& url);
    void getEPGFinish();
    void getPic(int time);
    void createTSImg();
    void startRequest();
    void cnacelHide(bool cancel);
    void delegatePlay(const std::string& url);
    // The centring rule for a slider value.
    void centre(double value);
    // The shared connection: a new request of any kind drops the one in flight.
    void startShared(int type, const std::string& url);
    static net::HttpRequest requestFor(const std::string& url);
    // Runs fn once after seconds, unless the bar is cleaned up first; a new
    // schedule of the same step replaces a pending one.
    enum class Step { VDNFinish, FirstChangeStyle, PlayVideo, kCount };
    void after(Step step, double seconds, std::function<void()> fn);
    // The buffer of a kind of request.
    std::optional<std::string>& bufferOf(int type);
    std::weak_ptr<TimeShiftedView> weakSelf();

    // Install what a worker drew, if the bar still shows that window.
    void installRuler(int style, int beginTime, const ui::Image& image);
    struct EpgResult;
    void installEpg(const EpgResult& result);

    std::optional<std::string> m_epgData, m_picData, m_VDNData, m_curTimeData, m_copyRightData;
    std::unique_ptr<net::UrlConnection> m_NetConnection;
    std::unique_ptr<net::UrlConnection> m_netCntCopyRight;
    fnd::Timer pTimerSeekbar;
    std::shared_ptr<ui::TapGestureRecognizer> m_epgTap;
    double m_contentWidth = 0;
    bool m_cleaned = false;
    int m_renders = 0;
    fnd::Timer m_steps[(size_t)Step::kCount];
};
