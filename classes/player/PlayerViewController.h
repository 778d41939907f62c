#pragma once
// The player screen: the one object behind every play (a live channel, a
// past programme, a time-shift position, an on-demand set or a single
// video). The application delegate makes one per play from a PlayerModel
// and slides its view in; the object sets itself up from the interface file
// "PlayerViewController", asks for what it plays and shows it.
//
// One class, several source files by concern:
//   PlayerViewController.cpp        making and dropping the object, delayed calls
//   PlayerViewControllerNib.cpp     the interface file "PlayerViewController"
//   PlayerViewControllerSetup.cpp   the set-up when the view has loaded
//   PlayerViewControllerLayout.cpp  portrait and full-screen layouts, rotation
//   PlayerViewControllerBars.cpp    title and control bars, overlays, taps
//   PlayerViewControllerGuide.cpp   guide day tabs, the guide lookups and refresh
//   PlayerViewControllerTips.cpp    the one-line tip
//   PlayerViewControllerRequests.cpp   the requests and their tags
//   PlayerViewControllerReplies.cpp    reply dispatch, live replies, alerts
//   PlayerViewControllerStart.cpp      stream choice and start
//   PlayerViewControllerEvents.cpp     movie player events, progress timer
//   PlayerViewControllerHistory.cpp    the play history
//   PlayerViewControllerTongji.cpp     statistics glue
//   PlayerViewControllerClose.cpp      the close
//   PlayerViewControllerDianbo.cpp     on-demand sets and single videos
//   PlayerViewControllerBackWatch.cpp  replay and reminders from the guide
//   PlayerViewControllerSwitch.cpp     the bitrate menu and stream switching
//   PlayerViewControllerLists.cpp      the four lists' rows, heights and cells
//   PlayerViewControllerSelection.cpp  taps on the lists' rows and buttons
//   PlayerViewControllerPanels.cpp     the side panels and the portrait tabs
//   PlayerViewControllerGestures.cpp   drags, seek steps, first-use pictures
//   PlayerViewControllerTransport.cpp  play, pause, volume, return to live
//   PlayerViewControllerFavourite.cpp  the favourite button, the lock
//   PlayerViewControllerAds.cpp        pre-roll and pause ads
//   PlayerViewControllerBanners.cpp    the display banners
//   PlayerViewControllerTimeShift.cpp  the time-shift bar and what it asks
//   PlayerViewControllerLater.cpp   ads, sharing and display hooks not
//                                   built yet
// Everything runs on the main loop.
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChangeVideoDelegate.h"
#include "PlayerModel.h"
#include "PlayerProgressBar.h"
#include "Request.h"
#include "VolumSliderBar.h"
#include "foundation/RunLoop.h"
#include "services/AdBanner.h"
#include "ui/AlertView.h"
#include "ui/GestureRecognizer.h"
#include "ui/Property.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace fnd {
struct Notification;
}
namespace media {
class MoviePlayer;
class MusicPlayer;
} // namespace media
namespace svc {
class PlayObject;
class PlayerAdaptor;
struct VideoInfo;
} // namespace svc
namespace ui {
class Button;
class DatePicker;
class ImageView;
class Label;
class Window;
} // namespace ui

class ShareViewController;
class TimeShiftedView;
class UIView_HitTest;
class WebViewController;

// The player's globals. STATUSBAR_HIDDEN lives with the base screen that
// answers the status-bar query (IPhoneBaseViewController.h).
// The analytics event begun when a stream description is asked for (its
// handle; 0 when none).
extern int eventId;
// Where the movie player's view was before it moved to an external display.
extern int gPlayerOldIndex;
extern ui::Rect gPlayerViewOldFrame;

// The sender of a close the application delegate asks for.
inline constexpr const char* kFromAppDelegate = "fromAppDelegate";

class PlayerViewController : public ui::ViewController,
                             public RequestDelegate,
                             public ui::AlertViewDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::GestureRecognizerDelegate,
                             public ProgressBarValueChangedDelegate,
                             public VolumSliderBarValueChangedDelegate,
                             public ChangeVideoDelegate,
                             public svc::BannerViewDelegate {
public:
    // The interface file's name.
    static constexpr const char* kNibName = "PlayerViewController";
    // screenStatus values.
    static constexpr int kScreenFull = 1;
    static constexpr int kScreenPortrait = 2;

    // initWithDataSource: keeps the record and will load its view from the
    // interface file "PlayerViewController" (registered here when missing).
    explicit PlayerViewController(PlayerModelPtr model);
    ~PlayerViewController() override;
    const char* className() const override { return "PlayerViewController"; }
    // Registers the builder of the interface file (start-up, or the first player).
    static void registerNib();

    // The set-up, in its fixed order (PlayerViewControllerSetup.cpp).
    void viewDidLoad() override;
    // The notification observers of the set-up (nil object): the engine's
    // "p2p_notification", the share sheet's two and the web page's.
    void addPlayerObservers();
    // The player keeps its view: its set-up runs once per object.
    void didReceiveMemoryWarning() override {}

    // ------------------------------------------------------------------
    // Input record, players and modes
    PlayerModelPtr _model;
    std::shared_ptr<media::MoviePlayer> player;
    std::shared_ptr<media::MoviePlayer> adPlayer;
    media::MusicPlayer* volumControlPlayer = nullptr;
    std::shared_ptr<TimeShiftedView> TSView;
    bool m_bInitTSViewOK = false;
    // 1 full screen (the root view a quarter turn), 2 portrait; set without
    // a layout.
    int screenStatus = 0;
    void setScreenStatus(int status) { screenStatus = status; }
    int controlViewHeight = 0;

    // Request tags: the latest request of each kind ("" when none).
    std::string dianboBaseDataTimeStamp;
    std::string dianboBaseDataTimeStampStep2;
    std::string dianboBaseLMDataTimeStamp;
    std::string dianboBaseTimeListDataTimeStamp;
    std::string dianboPlayDataTimeStamp;
    std::string dianboM3U8DataTimeStamp;
    std::string dianboTJDataTimeStamp;
    std::string videoBaseDataTimeStamp;
    std::string zhiboBaseDataTimeStamp;
    std::string zhiboBaseDataTimeStampReturnBtn;
    std::string zhiboEPGDataTimeStamp;
    std::string zhiboPindaoDataTimeStamp;
    std::string zhiboTuijianDataTimeStamp;
    std::string zhiboBackWatchProtectDataTimeStamp;
    std::string zhiboBackWatchVDNDataTimeStamp;
    std::string adZhiboDataTimeStamp;
    std::string adZhiboPauseDataTimeStamp;
    std::string adDianboDataTimeStamp;
    std::string adDianboPauseDataTimeStamp;
    std::string adEventsTimeStamp;
    std::string tongjiDataTimeStamp;

    // Playback flags
    bool isPlaying = false;
    bool isSeeking = false;
    bool playerUrlSwitched = false;
    bool adjustDianboDuration = false;
    bool nonfirstPlayingEvent = false;
    bool m_bIsReturnZhibo = false;
    bool markReturnToZhiboWhenPausePlay = false;
    bool willQuitFromAlert = false;
    bool bNotificationInited = false;
    bool bADPlayerNotificationInited = false;

    // Ad state
    bool isADPlaying = false;
    bool isDianboADRequested = false;
    bool isBotAdLoad = false;
    bool isLogoAdLoad = false;

    // List and panel state (which list a table shows is read from the
    // panel and tab buttons' selected flags)
    bool dianboXuanjiListShow = false;
    // When the channels panel last renewed the live stills (seconds since
    // 1970; 0 until it opened).
    double epgImgRandom = 0;

    // Gesture state
    std::shared_ptr<ui::TapGestureRecognizer> singleRecognizer;
    std::shared_ptr<ui::TapGestureRecognizer> doubleRecognizer;
    std::shared_ptr<ui::PanGestureRecognizer> panRecognizer;
    ui::Point _lastPoint;
    bool _startChange = false;
    bool _changeVolume = false;

    // Timers, controllers and analytics
    fnd::Timer updatePlayProgressTimer; // 1.0 s, repeating
    fnd::Timer adPlayerTimeoutTimer;
    std::shared_ptr<ShareViewController> shareViewController;
    std::shared_ptr<WebViewController> webViewController;
    std::shared_ptr<svc::PlayerAdaptor> adapter;
    std::shared_ptr<svc::PlayObject> analyticsPlay;
    std::shared_ptr<svc::VideoInfo> info;

    // ------------------------------------------------------------------
    // Views (from the interface file unless noted). Views are held by their
    // superviews; these handles stay valid after a view leaves its tree.
    // Title bar and video area
    std::shared_ptr<ui::View> titleView;
    std::shared_ptr<ui::Button> titleLeftBtn;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> titleFavBtn;
    std::shared_ptr<ui::View> ios7TopTmpView; // made by the set-up from system 7 on
    std::shared_ptr<ui::Button> suopinBtn;
    std::shared_ptr<ui::View> playerView;
    std::shared_ptr<ui::View> modelView;
    std::shared_ptr<ui::View> loadingView;
    std::shared_ptr<ui::View> bufferingView;
    std::shared_ptr<ui::View> stopedLogoView;
    std::shared_ptr<ui::Label> enterContinuePlayLabel;
    std::shared_ptr<ui::Label> playViewContinuePlayLabel;
    std::shared_ptr<ui::View> gestuerProgressView; // made by the set-up
    std::shared_ptr<ui::View> pauseADView;
    std::shared_ptr<ui::View> bottomTitleView;
    // Control bar
    std::shared_ptr<UIView_HitTest> controlView;
    std::shared_ptr<ui::Button> playBtn;
    std::shared_ptr<ui::Button> pauseBtn;
    std::shared_ptr<ui::Button> scaleBtn;
    std::shared_ptr<ui::Button> volumnBtn;
    std::shared_ptr<ui::View> volumView;
    std::shared_ptr<VolumSliderBar> volumSlider;
    std::shared_ptr<PlayerProgressBar> progressBar;
    std::shared_ptr<ui::Label> curTimeLabel;
    std::shared_ptr<ui::Label> totalTimeLabel;
    std::shared_ptr<ui::Button> returnToZhiboBtn;
    std::shared_ptr<ui::Button> fangdaBtn;
    std::shared_ptr<ui::Button> suoxiaoBtn;
    std::shared_ptr<ui::Button> malvBtn;
    std::shared_ptr<ui::View> malvView;
    std::shared_ptr<ui::Button> leftMenuShareBtn;
    std::shared_ptr<ui::Button> leftMenuAirBtn;
    std::shared_ptr<ui::Button> leftMenuSystemAirPlayBtn; // found in the volume view
    // Full-screen side panels
    std::shared_ptr<ui::View> zhiboTitleBtnsView;
    std::shared_ptr<ui::Button> zhiboTitleEpgBtn;
    std::shared_ptr<ui::Button> zhiboTitlePindaoBtn;
    std::shared_ptr<ui::Button> zhiboTitleTuijianBtn;
    std::shared_ptr<ui::TableView> zhiboTableView;
    std::shared_ptr<ui::Button> dianboXuanjiBtn;
    std::shared_ptr<ui::Button> dianboTitleHotBtn;
    std::shared_ptr<ui::TableView> dianboXuanjiTableView;
    // Portrait bottom area
    std::shared_ptr<ui::View> portBottomView;
    std::shared_ptr<ui::View> portZhiboBottomView;
    std::shared_ptr<ui::View> zhiboEPGView; // day tabs tagged 10-16
    std::shared_ptr<ui::View> zhiboEPGSliderView;
    std::shared_ptr<ui::TableView> zhiboEPGTableView;
    std::shared_ptr<ui::View> portDianboBottomView; // tab buttons inside its view 123
    std::shared_ptr<ui::Button> dianboTabXuanjiBtn;
    std::shared_ptr<ui::Button> dianboTabHotBtn;
    std::shared_ptr<ui::Button> dianboTabXiangqingBtn;
    std::shared_ptr<ui::Button> dianboTabTuijianBtn;
    std::shared_ptr<ui::ImageView> dianboTabBtnBGImg;
    std::shared_ptr<ui::TableView> dianboTableView;
    std::shared_ptr<ui::View> timePromptView;
    std::shared_ptr<ui::Label> timePromtViewLabel;
    std::shared_ptr<ui::View> timePickerView; // views 100, 101, 102
    std::shared_ptr<ui::DatePicker> dateTimePicker;
    // Tip and ads
    std::shared_ptr<ui::View> shoucangTishiView;
    std::shared_ptr<ui::Label> shoucangTishiViewLabel;
    std::shared_ptr<ui::Button> shoucangTishiViewBtn;
    std::shared_ptr<ui::View> botAdView;
    std::shared_ptr<ui::View> botAdInView;
    std::shared_ptr<ui::Button> botAdCloseBtn;
    std::shared_ptr<svc::BannerView> botBannerView;
    std::shared_ptr<ui::View> logoAdView;
    std::shared_ptr<svc::BannerView> logoBannerView;

    // ------------------------------------------------------------------
    // Layout and orientation (PlayerViewControllerLayout.cpp)
    // Lays every view out for screenStatus; animated over 0.4 s, else at once.
    void changeFrame(bool animated);
    // Device rotation (live and on-demand players): landscape enters full
    // screen, portrait returns, unless the lock, the share sheet, the date
    // picker or the reminder alert holds the screen.
    void deviceOrientaionDidChange(const fnd::Notification& notification);
    // "normal" returns to portrait; anything else enters full screen.
    void scaleBtnClicked(std::string_view sender);
    // Records the wish in STATUSBAR_HIDDEN and has the platform apply it.
    void hideStatusBar(bool hidden);
    // The main screen's current mode is 640 x 1136 exactly.
    static bool isFourInchScreen();
    // The system version compares below "7.0" (as numbers).
    static bool isSystemBefore7();

    // Bars and overlays (PlayerViewControllerBars.cpp)
    void hidePlayControl();
    void showPlayControl();
    // YES cancels a pending auto-hide; NO schedules it again after 6.0 s.
    void cnacelHidePlayControl(bool cancel) override;
    void enableButtonFun(bool enable);
    void makeReturnToZhiboBtnStatus();
    void showEnterLoadingView(bool show);
    void showBufferingView(bool show);
    void showStoppedLogoView();
    // A tap on the video surface: the bars in or out (or the pre-roll's page).
    void modelButtonClicked();
    // A repeated tap: the movie player's scaling between none and fill.
    void modelButtonMultiTap();
    // The surface's tap recognizers.
    void SingleTap(ui::GestureRecognizer& recognizer);
    void DoubleTap(ui::GestureRecognizer& recognizer);
    // The surface's single and double taps both fire: a double tap's first
    // tap is a single tap too.
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& g, ui::GestureRecognizer& other) override;

    // Guide day tabs and lookups (PlayerViewControllerGuide.cpp)
    // Seven tabs, three days back to three ahead, today selected; today's
    // guide and the channel list are asked for.
    void initZhiboEPGView();
    void zhiboEPGTabBtnClicked(ui::Button& tab);
    // "yyyyMMdd" of the selected tab, "" when none is.
    std::string currentShowZhiboEPGDate() const;
    // Today's guide by the server clock; null when not loaded.
    const std::vector<EPGModelPtr>* todayEPGArray() const;
    // "<channelId>_<start as yyyy-MM-dd_HH:mm:ss_+0000>": the reminder key.
    std::string orderId(const EPGModel& epg) const;
    // The guide entry being played (zhiboPlayingDate, zhiboPlayingIndex);
    // null when the index is outside that day's list.
    EPGModelPtr currentBackWathEpg() const;
    // Once a second ("TimerTick"): finds today's entry on air while none is
    // known, then redraws the guide lists.
    void refreshEPGStatus();
    void refreshEPGStatus_imp();

    // The one-line tip (PlayerViewControllerTips.cpp)
    void showTipsView(const std::string& key);
    void hideTipsView();
    void autoDismissTipsView();
    void shoucangTishiViewBtnClicked();

    // ------------------------------------------------------------------
    // Requests, replies, playback and the close
    // Requests (PlayerViewControllerRequests.cpp). Each kind keeps its
    // latest tag; values go percent-encoded into the addresses.
    void requestZhiboEPGData(const std::string& date);
    void requestZhiboPindaoData();
    void requestZhboBaseData();
    // Back to live: the engine channel again, or the stream description
    // under its own tag.
    void requestZhboBaseDataForReturnBtn();
    void requestZhiboTuijianData();
    void requestDianboBaseData();
    void requestVideoBaseData();
    void requestDianboPlayData();
    // The play history of the play type (PlayerViewControllerHistory.cpp).
    void saveHistory();
    // Statistics glue (PlayerViewControllerTongji.cpp): the movie player
    // and the video tracker of on-demand plays; the sampling rate and the
    // video's description at a stream's start.
    void genPlayItemDict_tongji();
    void startPlayer_tongji();
    void setVideiInfo(const std::string& url);
    // Reply dispatch by tag and the live replies
    // (PlayerViewControllerReplies.cpp); the failure alerts' answers.
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // Stream choice and start (PlayerViewControllerStart.cpp).
    // The address to play ("" when the order finds none); sets
    // defaultStreamKey to the key chosen.
    std::string getSutiableStreamUrl();
    // The shown name of defaultStreamKey ("" for another key).
    std::string getSutiableStreamTxt();
    void startPlay();
    void doPlay();
    void p2pPlayNotification(const fnd::Notification& notification);
    void progressBarValueChanged(int value) override;
    // Movie player events and the progress timer
    // (PlayerViewControllerEvents.cpp).
    void initPlayerNotification();
    void moviePlayerLoadStateChanged(const fnd::Notification& notification);
    void playBackStateChanged(const fnd::Notification& notification);
    void moviePlayerNowPlayingMovieDidChange(const fnd::Notification& notification);
    void movieMediaTypesAvailableNotification(const fnd::Notification& notification);
    void movieSourceTypeAvailableNotification(const fnd::Notification& notification);
    void moviePlayBackDidFinish(const fnd::Notification& notification);
    void updatePlayProgressTimerFun();
    // Closes the player (PlayerViewControllerClose.cpp): kFromAppDelegate
    // when the delegate replaces it, "" for nil, else a sender's name. In
    // full screen a back button first returns to portrait. Once closed,
    // later calls and alert answers do nothing.
    void titleLeftBtnClicked(const std::string& sender);
    bool isClosed() const { return m_closed; }
    // What each "p2p_notification" handed over: the address, or "" for a
    // fall-back.
    std::vector<std::string> p2pPlays;

    // On-demand sets and single videos (PlayerViewControllerDianbo.cpp):
    // the set, its highlights or a column's latest episodes, the play data,
    // the master playlist, the recommended sets.
    void requestDianboBaseData_Step2();
    void requestDianboLMLastData();
    // A column's episodes of a date range, from an address the date picker
    // builds; the request before is cancelled.
    void requestDianboTimeListData(const std::string& url);
    void requestDianboTJData();
    void requestDianboM3U8();
    // The on-demand replies by dispatch order (2, 3, 10, 16 to 20).
    void handleDianboReply(int order, const std::string& str, const fnd::Json& json);
    // Fills the stream table from a master playlist (a media playlist is
    // the one stream itself).
    void parserDianboM3U8(const std::string& body);
    // Replay of past programmes and reminders from the guide rows
    // (PlayerViewControllerBackWatch.cpp; the two requests are with the
    // others). A row button's tag is its row: in the day shown (portrait)
    // or in today's list (full screen).
    void zhiboEPGListCellBtnClicked(ui::Button& sender);
    void zhiboEPGListCellBtnClicked_full(ui::Button& sender);
    void hideTSReleativeViewWhenClickedEpg_full();
    void requestZhiboBackWatchProtectData(int64_t stlong);
    void handleRequestZhiboBackWatchData(const fnd::Json& json);
    void requestZhiboBackwatchVDNData();
    void handleRequestZhiboBackWatchVDNData(const fnd::Json& json);
    // A reminder of a programme not started is added, or removed when it
    // exists; one on air starts the live stream.
    void doOrder(const EPGModelPtr& epg);
    // Stream switching (PlayerViewControllerSwitch.cpp): the bitrate menu's
    // rows carry their stream key as their disabled-state title.
    void malvBtnClicked();
    void malvCellBtnClicked(ui::Button& sender);

    // Gestures (PlayerViewControllerGestures.cpp). The drag takes no touch
    // on a slider, button, table or cell, none outside the player, none
    // while the share sheet is up, and only the video area's.
    bool shouldReceiveTouch(ui::GestureRecognizer& g, const ui::Touch& touch) override;
    // The drag: its first move decides volume (clearly up or down) or seek.
    void handlePanGesture(ui::GestureRecognizer& recognizer);
    // One 5-s step (on-demand sets, replays, single videos only).
    void beginSeekingForward();
    void beginSeekingBackward();
    // The drag's end: the play resumes when its steps paused it; the
    // panel fades out.
    void endSeeking();
    // The first-use picture of the layout, once per installation.
    void showOPPromptView();
    void hideOPPromt();
    bool isShareSheetUp() const;

    // The favourite button and its full-screen twin, the lock and the
    // share sheet's close (PlayerViewControllerFavourite.cpp): the store
    // decides between adding and removing; an empty key does nothing.
    void titleFavBtnClicked();
    void leftMenuFavBtnClicked();
    // The screen lock: selected holds the layout against the device's turns.
    void suopinBtnClicked();
    // The share sheet has closed: the play goes on. A message it sent
    // changes nothing.
    void shareViewControllerDismissedNotification();
    void shareViewControllerWeiboSendedNotification(const fnd::Notification& notification);

    // Transport buttons (PlayerViewControllerTransport.cpp).
    void playBtnClicked();
    void pauseBtnClicked();
    // Five seconds into a live pause: the return to live is offered.
    void markReturnToZhibo();
    void volumnBtnClicked();
    void volumnBarValueChanged(float value) override;
    void handleExternalVolumeChanged(const fnd::Notification& notification);
    void returnToZhiboBtnClicked();

    // The pre-roll and pause ads (PlayerViewControllerAds.cpp). A pre-roll
    // chain asks each template of its kind in turn (Wi-Fi only), plays the
    // items on adPlayer and ends in startPlay; index: the template.
    void requestZhiboADData(int index);
    void requestDianboADData(int index);
    // The pause picture's item (the pause button; full screen shows it).
    void requestZhiboPauseADData();
    void requestDianboPauseADData();
    // A template with the play's values in place (escaped); live: the
    // live placeholders, else the on-demand ones.
    std::string adAddress(const std::string& tmpl, bool live) const;
    // The ad replies (1, 6 to 9).
    void handleADReply(int order, const std::string& tag, const std::string& str, const fnd::Json& json);
    void startPlayAD();
    void initADPlayerNotification();
    void ad_moviePlayerLoadStateChanged(const fnd::Notification& notification);
    void ad_playBackStateChanged(const fnd::Notification& notification);
    void ad_moviePlayBackDidFinish(const fnd::Notification& notification);
    // An item that did not reach playing in time: stopped and skipped.
    void adReuquestTimeOut();
    void nextForADPlayer();
    // The pre-roll's events due at the ad player's position (seconds).
    void handleADPlayerEvents(double position);
    void sendADPlayerEvent(const std::string& url);
    void sendPausePlayerEvent();
    // A tap on a playing pre-roll: its click-through page, the ad paused.
    void openADClickPage();
    void pauseADViewBtnClicked();
    void pauseADViewCloseClicked();

    // The display banners (PlayerViewControllerBanners.cpp); the build and
    // the close are among the hooks below.
    static std::string botAdUnitPath();
    static std::string logoAdUnitPath();
    void refreshBotAD();
    void refreshLogoAD();
    void adViewDidReceiveAd(svc::BannerView& view) override;
    void adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error) override;
    void adViewWillPresentScreen(svc::BannerView& view) override;
    void adViewWillDismissScreen(svc::BannerView& view) override;

    // The time-shift bar (PlayerViewControllerTimeShift.cpp): built once
    // per player for a live channel that allows it; what it asks of the
    // player.
    void InitTSView();
    void startTimeShift() override;
    // Plays a time-shift or slate address (http or https only) as play type 4.
    void playChannel(const std::string& url) override;
    void pausePlayer() override;

    void initBotADView();
    void initLogoADView();
    void showPauseADView(bool show);
    void handleWebViewDidDismiss();
    void botAdCloseBtnClicked();
    // The share button (PlayerViewControllerShare.cpp).
    void leftMenuShareBtnClicked();

    // The past-episodes date sheet of a column
    // (PlayerViewControllerDatePicker.cpp): the strip opens it, confirm asks
    // for the chosen day's episodes, close falls back to the episodes tab
    // while the column has none.
    void timePromptViewBtnClicked();
    void timePickerViewOKBtnClicked();
    void timePickerViewCloseBtnClicked();

    // The external display (PlayerViewControllerAirPlay.cpp): the route
    // button (the volume view, tag 878) stands in for leftMenuAirBtn while
    // wireless routes exist; a second screen gets the movie view alone,
    // enlarged past its edges, until it goes.
    static constexpr int kRouteViewTag = 878;
    void initAirPlay();
    // Does nothing: the route button does the choosing.
    void leftMenuAirBtnClicked() {}
    // The route button's "alpha": 1 while routes exist.
    void observeValueForKeyPath(const std::string& keyPath, ui::View& object, const ui::PropertyChange& change);
    void handleAirScreenDidChange();
    // The second screen's mode for the picture: the first 16:9 one, else
    // the widest (the first of equals).
    static ui::ScreenMode airScreenMode(const std::vector<ui::ScreenMode>& modes);
    // The window on the second screen while the picture is there.
    std::shared_ptr<ui::Window> airScreenWindow;
    // The movie view is on the second screen (it left playerView).
    bool isMovieViewOnAirScreen() const;

    // ------------------------------------------------------------------
    // The lists (PlayerViewControllerLists.cpp). Which list a table shows
    // is read from the selected panel or tab button.
    enum class ShownList {
        None,
        FullGuide,      // zhiboTableView: today's guide
        FullChannels,   // zhiboTableView: pindaoDatas
        FullTuijian,    // zhiboTableView: zhiboTuijianDatas
        FullEpisodes,   // dianboXuanjiTableView: dianboSets
        FullHighlights, // dianboXuanjiTableView: dianboJingxuanDatas
        DayGuide,       // zhiboEPGTableView: the selected day's guide
        Episodes,       // dianboTableView: dianboSets, a list or a grid
        Highlights,     // dianboTableView: dianboJingxuanDatas
        Details,        // dianboTableView: dianboDescModel
        Sets,           // dianboTableView: dianboTJSets
    };
    ShownList shownList(const ui::TableView& table) const;
    // The interface files of the lists' cells (with the player's own).
    static void registerCellNibs();
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    // The details row: as high as the space under the video and the tabs,
    // or as its text needs.
    double xiangqingRowHeight() const;
    // The guide entry a share or an event of this play names: today's
    // entry on air now for a live play, else the entry being played.
    EPGModelPtr currentNamedEpg() const;

    // Taps (PlayerViewControllerSelection.cpp): episodes and highlights
    // switch the episode in place; channels, live recommendations and
    // recommended sets open a new player. A tap whose row left its list
    // does nothing.
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void dianboXuanjiCellBtnClicked(ui::Button& sender);
    void jujiCellBtnClicked(ui::Button& sender);
    void dianboTJListCellBtnClicked(ui::Button& sender);

    // The full-screen panels and the portrait tabs
    // (PlayerViewControllerPanels.cpp). A panel button opens its panel
    // (reloaded), switches an open panel's content, or closes it.
    void zhiboTitleEpgBtnClicked();
    void zhiboTitlePindaoBtnClicked();
    void zhiboTitleTuijianBtnClicked();
    void dianboXuanjiBtnClicked();
    void dianboJingxuanBtnClicked();
    void dianboTabBtnClicked(ui::Button& tab);

    // ------------------------------------------------------------------
    // Delayed calls. Each kind has at most one pending call, on the main
    // loop with this player as target: a new schedule of a kind replaces the
    // pending one, and the close (or the object's end) drops them all.
    enum class Delayed {
        HidePlayControl,
        ZhboBaseData,
        ZhiboTuijianData,
        DianboBaseData,
        VideoBaseData,
        AutoDismissTips,
        HideOPPromt,
        MarkReturnToZhibo,
        BotAdLoad,
        LogoAdLoad,
        kCount
    };
    void performAfter(Delayed kind, double seconds, std::function<void()> fn);
    void cancelPerform(Delayed kind);
    bool isPending(Delayed kind) const;
    // Every delayed call and the progress timer of this player.
    void cancelAllDelayed();

protected:
    // A completion that runs only while this object lives.
    std::function<void(bool)> whileAlive(std::function<void(bool)> fn);
    std::shared_ptr<PlayerViewController> self();

    // The playback side's own state.
    // The player has closed (titleLeftBtnClicked ran to its end).
    bool m_closed = false;
    // The video area's frame when the picture left for a second screen.
    ui::Rect m_airVideoArea;
    // The first guide reply registered the once-a-second redraw.
    bool m_epgTickObserved = false;
    // The main player's finish for its current address has come.
    bool m_mainPlayFinished = false;
    // Finishes still to come from stops of addresses since replaced: the
    // player posts them in order, before any of the new address's.
    int m_staleFinishes = 0;
    // Makes the main movie player when there is none (streaming, no
    // controls, fill, autoplay).
    media::MoviePlayer& ensureMoviePlayer();
    // Gives the main player another address: stopped first (with
    // playerUrlSwitched set only when that stop will post a finish), then
    // streaming and the address; prepare: prepareToPlay too.
    void switchPlayerUrl(const std::string& url, bool prepare);
    // The engine's channel with automatic play (the address comes by
    // "p2p_notification"); a return to live tells the beacon first.
    void startEngineChannel();
    // Nothing to play: no address, no engine channel, the stopped logo.
    void showNothingPlayable();
    // A request that is not sent (a required value is empty) answers as a
    // failed one on the next turn.
    void failRequestLater(const std::string& tag);
    // Cancels the request under tag and empties the tag.
    void cancelRequest(std::string& tag);
    // Ad steps: item index of the chain plays; the click-through page over
    // the window; a banner's unit and delegate; the banners' request.
    void playADItem(int index);
    std::shared_ptr<WebViewController> makeADPage();
    void presentADPage(const std::string& click);
    void setUpBanner(svc::BannerView& banner, const std::string& unit);
    svc::AdRequest bannerRequest() const;
    // Stops the main player (playerUrlSwitched set only when that stop will
    // post a finish).
    void stopMainPlayer();
    // The main player plays url (its view under the video area's others).
    void playOnMainPlayer(const std::string& url);

    // On-demand steps (PlayerViewControllerDianbo.cpp).
    void handleDianboJingxuanData(const fnd::Json& json);
    void handleDianboLMLastData(const fnd::Json& json);
    void handleDianboPlayData(const fnd::Json& json);
    void handleDianboM3U8(const std::string& body);
    // Shows the four panel tabs (columns titled as such); unless all, hides
    // the highlights and episodes tabs of empty lists.
    void showDianboTabs(bool all);
    int visibleDianboTabs() const;
    // Lays the visible tabs out pitch apart with separators, and selects
    // one; the number of visible tabs.
    int layoutDianboTabs(int pitch, bool firstSelected);
    // The title bar: the episode in full screen, the set in portrait.
    void dianboTitleFromEpisode();
    // Plays the entry (index in its list); none raises the set's alert.
    void playDianboEntry(const DianboSetModelPtr& entry, int index);
    // Guide-row steps (PlayerViewControllerBackWatch.cpp). The row on air:
    // the replay's requests dropped, the buffering view, the live play type
    // at (date, row) and the bar's height; the caller restarts the play.
    void returnToLiveFromRow(const std::string& date, int row);
    void restartLive();
    void beginBackWatch(const EPGModel& epg);
    // List steps (PlayerViewControllerSelection.cpp): the episode switch in
    // place, the analytics path of a tap and the set's label for events.
    void switchDianboEpisode(const DianboSetModelPtr& episode, int index, bool keepVdn);
    void setTapPath(const char* full, const char* portrait, const char* columnFull, const char* columnPortrait,
                    const std::string& value);
    std::string dianboSetLabel() const;
    // Panel steps (PlayerViewControllerPanels.cpp): others deselected and
    // the bars kept up; opened (with inside run in the slide) or closed.
    void togglePanel(const std::shared_ptr<ui::TableView>& panel, ui::Button& own,
                     std::initializer_list<ui::Button*> others, const std::function<void()>& inside);

    // A slide-out's completion hides its views only when no show of the
    // same group came after it.
    unsigned m_barsGeneration = 0;
    unsigned m_tipGeneration = 0;
    // A slide-out's completion, by the layout that holds when it ends.
    void endSlideOut(unsigned generation);
    unsigned m_panelGeneration = 0;
    // A seek step of the current drag paused the play.
    bool m_dragPaused = false;
    void seekStep(bool forward);

private:
    std::array<fnd::Timer, (size_t)Delayed::kCount> m_delayed;
};
