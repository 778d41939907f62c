// The engine driver: starts, watches, restarts and stops the peer-to-peer
// engine through its exported functions, opens and closes live channels by
// text commands, polls a channel until its local playlist is ready and
// tells the player by "p2p_notification".
#include <cstdio>
#include <cstring>
#include <random>

#include "AppDelegate.h"
#include "PlayerModel.h"
#include "PlayerViewController.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Reachability.h"
#include "ui/AlertView.h"

// Set once the player has been told the outcome. The atomic exchange lets just one caller through,
// and a new engine start or an auto-play channel clears it.
std::atomic<bool> kP2PNotificationed{false};
// A one-shot mark set before the monitor starts; reachabilityChanged clears it and ignores that
// one notification.
std::atomic<bool> reachabilityChangedBecauseofDidBecomeActive{false};

namespace {

constexpr double kStartCheckSeconds = 0.5;
constexpr int kStartChecks = 61;    // the 62nd check gives up (30.5 s)
constexpr double kPollSeconds = 0.1;
constexpr int kPollRetries = 200;   // the 201st not-ready answer gives up
constexpr size_t kCommandBuffer = 1024;

constexpr int kStateNotReady = 404;
constexpr int kStateReady = 200;
constexpr int kStateArea = 501;
constexpr int kStateRights = 504;

// Guards the pointer, not the calls made through it. Callers keep their own shared copy, so
// setEngineFunctions can swap the table while a call is still using the old one.
std::mutex g_engineLock;
std::shared_ptr<const P2PEngineFunctions> g_engine;

std::shared_ptr<const P2PEngineFunctions> engine()
{
    std::lock_guard<std::mutex> g(g_engineLock);
    if (!g_engine)
        g_engine = std::make_shared<P2PEngineFunctions>(P2PEngineFunctions::engine());
    return g_engine;
}

void logLine(const std::string& text)
{
    fprintf(stderr, "%s\n", text.c_str());
}

// The engine reads a command from a zeroed 1024-byte buffer: at most 1023
// bytes of the text go in.
int sendBuffered(const P2PEngineFunctions& f, const std::string& text)
{
    char buf[kCommandBuffer];
    memset(buf, 0, sizeof(buf));
    // One byte less than the buffer is copied, so the last zero stays and strlen finds an end. A
    // text of 2000 bytes is cut to 1023.
    memcpy(buf, text.data(), std::min(text.size(), sizeof(buf) - 1));
    return f.GetP2PState(buf, (int)strlen(buf));
}

void showAlert(const std::string& title, const std::string& message)
{
    ui::AlertView::make(title, message, nullptr, "OK")->show();
}

// Without an address the message carries a null value, which p2pNotificationUrl reads back as no
// address: the player's sign that the channel failed.
void postP2PNotification(const std::optional<std::string>& url)
{
    fnd::NotificationCenter::defaultCenter().post(kP2PNotification, nullptr, url ? fnd::Json(*url) : fnd::Json());
}

} // namespace

void AppDelegate::setEngineFunctions(P2PEngineFunctions functions)
{
    std::lock_guard<std::mutex> g(g_engineLock);
    g_engine = std::make_shared<P2PEngineFunctions>(std::move(functions));
}

// The returned copy keeps the player alive for the caller even if another thread replaces it
// meanwhile.
std::shared_ptr<PlayerViewController> AppDelegate::playViewController() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_playViewController;
}

void AppDelegate::setPlayViewController(std::shared_ptr<PlayerViewController> player)
{
    std::lock_guard<std::mutex> g(m_driverLock);
    m_playViewController = std::move(player);
}

bool AppDelegate::isPlayingP2PStream() const
{
    std::shared_ptr<PlayerViewController> player = playViewController();
    return isPlaying() && player && player->_model && player->_model->defaultStreamKey == kPlayerStreamP2P;
}

void AppDelegate::announceOnce(const std::optional<std::string>& url)
{
    if (!kP2PNotificationed.exchange(true))
        postP2PNotification(url);
}

// Passes the text with its full length, without the 1023-byte cut of sendBuffered.
int AppDelegate::sendCommand(const std::string& text)
{
    return engine()->GetP2PState(text.c_str(), (int)text.size());
}

std::optional<std::string> AppDelegate::p2pNotificationUrl(const fnd::Notification& notification)
{
    if (notification.name != kP2PNotification || !notification.userInfo.isText())
        return std::nullopt;
    return notification.userInfo.textValue();
}

bool AppDelegate::isSendableChannelId(const std::string& channelId)
{
    if (channelId.empty())
        return false;
    // Each of these would end the value or start another field of the
    // command ("x&ClientID=1"), or break the playlist address.
    for (unsigned char c : channelId)
        if (c <= 0x20 || c == 0x7F || c == '&' || c == '=' || c == '?' || c == '#')
            return false;
    return true;
}

// The digit is appended to the 100 that ends the base text, so result 4 reads as 1004. Results -1
// and 3 get a text without a number, and unlisted ones the bare base.
std::string AppDelegate::startFailureMessage(int startResult)
{
    const std::string base = "网络初始化错误:100";
    switch (startResult) {
    case 1:
    case 2:
        return base + std::to_string(startResult);
    case 4:
        return base + fnd::format("%d。请检查是否有互联网网络连接！", startResult);
    case 5:
        return base + fnd::format("%d。服务器正在维护，请稍后重试！", startResult);
    case -1:
    case 3:
        return "服务创建失败，请检查本地网络设置！";
    default:
        return base;
    }
}

// --- Texts and timers ---

std::string AppDelegate::host() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_pHost;
}

std::string AppDelegate::clientId() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_pClientId;
}

std::string AppDelegate::localIp() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_localIp;
}

std::string AppDelegate::p2pUrl() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_pP2PUrl;
}

std::optional<int> AppDelegate::startResult() const
{
    // While a start is pending, the stored number still belongs to an earlier one. StartThread
    // writes the new result before it clears the pending mark, so a reader that finds it cleared
    // sees the new value.
    if (m_startPending.load())
        return std::nullopt;
    return m_iSatrtRet.load();
}

bool AppDelegate::isCheckingServerStart() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_pCheckSeverStartTimer.isValid();
}

bool AppDelegate::isPollingChannel() const
{
    std::lock_guard<std::mutex> g(m_driverLock);
    return m_pollTimer.isValid();
}

// Cancelling the timer alone would miss a poll already running, so the number rises too and that
// poll finds itself stale. The new number is returned for the caller to start the next chain with.
uint64_t AppDelegate::cancelPollChain()
{
    std::lock_guard<std::mutex> g(m_driverLock);
    m_pollTimer.invalidate();
    return ++m_pollChain;
}

void AppDelegate::stopServerCheck()
{
    std::lock_guard<std::mutex> g(m_driverLock);
    m_pCheckSeverStartTimer.invalidate();
}

// --- Engine ---

void AppDelegate::startWork()
{
    kP2PNotificationed = false;
    m_bNetPdp_ip0 = false;
    m_P2POK = false;
    // Called before the driver lock is taken below, because it takes that same non-recursive mutex
    // itself.
    cancelPollChain();
    static std::mutex randomLock;
    uint32_t r;
    {
        std::lock_guard<std::mutex> g(randomLock);
        static std::random_device device;
        r = device();
    }
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(m_driverLock);
        // Gives 1 to 10000: a random 123456 leaves 3456 and becomes "3457". The poll, the stop
        // command and the play address all carry this id.
        m_pClientId = std::to_string(r % 10000 + 1);
        // The timer and the start job below share this number; a newer start or a stop raises it
        // and both turn idle. The pending mark goes up before the timer is scheduled, so the first
        // check cannot take the previous result for this one.
        generation = ++m_startGeneration;
        m_startPending = true;
        m_pCheckSeverStartTimer.invalidate();
        m_pCheckSeverStartTimer = fnd::RunLoop::main().scheduleRepeating(
            kStartCheckSeconds, [this, generation] {
                if (generation == m_startGeneration.load())
                    CheckServerStart();
            });
    }
    m_startQueue.async([this, generation] { StartThread(generation); });
}

void AppDelegate::StartThread(uint64_t generation)
{
    // None once a newer start or a stop came: the engine is stopped and
    // started under the start lock, which a stop takes too.
    std::lock_guard<std::mutex> g(m_startLock);
    if (generation != m_startGeneration.load())
        return;
    m_iTimeOut = 0;
    m_iError404 = 0;
    std::shared_ptr<const P2PEngineFunctions> f = engine();
    f->MiniWebStop();
    f->SetMiniWebWorkPath(nullptr, nullptr, nullptr);
    std::string ip = getIPAddress(m_bUse3GNetwork ? "pdp_ip0" : "en0");
    // Tested again because a stop raises the number before it waits for the start lock, and may
    // have done so since the first test.
    if (generation != m_startGeneration.load())
        return;
    int rc = f->MiniWebStart(ip.c_str());
    logLine(fnd::format("MiniWebStart(%@) = %d", ip, rc));
    std::lock_guard<std::mutex> d(m_driverLock);
    // A start overtaken while inside the engine must not publish its result, or the newer start
    // would be judged by it.
    if (generation == m_startGeneration.load()) {
        m_iSatrtRet = rc;
        m_startPending = false;
    }
}

// Returns the loopback address if the interface has none. m_bNetPdp_ip0 is set only when a
// cellular address was really found, and CheckServerStart builds the host from it.
std::string AppDelegate::getIPAddress(const std::string& name)
{
    std::string ip = fnd::Device::current().interfaceAddress(name);
    if (!ip.empty() && name == "pdp_ip0")
        m_bNetPdp_ip0 = true;
    if (ip.empty())
        ip = "127.0.0.1";
    std::lock_guard<std::mutex> g(m_driverLock);
    m_localIp = ip;
    return ip;
}

void AppDelegate::StopPlaying()
{
    {
        // Released before the start lock is taken below. StartThread takes the start lock first
        // and then this one, so holding both here in the opposite order could deadlock.
        std::lock_guard<std::mutex> g(m_driverLock);
        ++m_startGeneration;
        m_pCheckSeverStartTimer.invalidate();
    }
    cancelPollChain();
    m_P2POK = false;
    // A start that has not reached the engine yet never will (its number is
    // old now); one inside the engine is stopped once it returns.
    std::lock_guard<std::mutex> s(m_startLock);
    engine()->MiniWebStop();
}

// Each timer tick ends in one of four ways: a failed start stops the checks and informs the
// player, a running server opens the waiting channel, too many ticks give up, and otherwise the
// timer goes on.
void AppDelegate::CheckServerStart()
{
    std::shared_ptr<const P2PEngineFunctions> f = engine();
    std::optional<int> result = startResult();
    if (result && *result != 0) {
        std::string message = startFailureMessage(*result);
        if (*result == 5)
            logLine("local address " + localIp());
        logLine(message);
        stopServerCheck();
        m_P2POK = false;
        m_iError404 = 0;
        // The exchange comes last, so the mark is used up only when a player on this stream is
        // really told. The notification and the alert then appear once per start.
        if (isPlayingP2PStream() && !kP2PNotificationed.exchange(true)) {
            if (*result == 4)
                message = "网络不给力，已切换码率";
            postP2PNotification(std::nullopt);
            showAlert("网络故障", message);
        }
        return;
    }
    // A start still running counts as a server not yet up: the engine of
    // an earlier start may still answer until this one has stopped it.
    if (result && f->GetMiniWebRunState() == 1) {
        int port = f->GetMiniWebPort();
        std::string base = m_bNetPdp_ip0 ? fnd::format("http://127.0.0.1:%d", port)
                                         : fnd::format("http://%@:%d", localIp(), port);
        std::string channel;
        {
            std::lock_guard<std::mutex> g(m_driverLock);
            m_pHost = base;
            m_pCheckSeverStartTimer.invalidate();
            // Copied out under the lock, because the channel calls below take the same lock
            // themselves.
            channel = m_pP2PUrl;
        }
        // Must be true before the channel is reopened: startP2PChannel would otherwise restart the
        // engine, and each successful start would lead to another.
        m_P2POK = true;
        sendCommand(fnd::format("SetGSInfor:setpath=%@", fnd::Paths::caches()));
        // Reopens the channel the player asked for; a player that has not
        // asked yet is not told that one failed.
        if (isPlayingP2PStream() && !channel.empty()) {
            stopP2PChannel(channel);
            startP2PChannel(channel, true);
        }
        return;
    }
    // The count is compared before it rises: 61 checks see 0 to 60 and wait, the 62nd sees 61 and
    // gives up. StartThread sets it back to zero.
    if (m_iTimeOut++ < kStartChecks)
        return;
    f->MiniWebStop();
    stopServerCheck();
    m_P2POK = false;
    if (isPlayingP2PStream())
        announceOnce(std::nullopt);
}

// --- Channels ---

void AppDelegate::startP2PChannel(const std::string& channelId, bool autoPlay)
{
    if (!isSendableChannelId(channelId)) {
        // Control characters become "?" so that a refused id cannot break up the log line.
        std::string shown = channelId;
        for (char& c : shown)
            if ((unsigned char)c < 0x20 || c == 0x7F)
                c = '?';
        logLine("p2p channel refused: \"" + shown + "\"");
        postP2PNotification(std::nullopt);
        return;
    }
    m_bAutoPlay = autoPlay;
    if (autoPlay)
        kP2PNotificationed = false;
    {
        std::lock_guard<std::mutex> g(m_driverLock);
        // Stored before the engine is asked, since both the poll and a restarted engine's
        // CheckServerStart read the channel from here.
        m_pP2PUrl = channelId;
    }
    // A new channel starts with a fresh count and the only poll chain.
    m_iError404 = 0;
    uint64_t chain = cancelPollChain();
    if (m_P2POK) {
        startP2PStream(chain);
    } else {
        // The engine is not up, so nothing is polled yet. CheckServerStart reopens the stored
        // channel once the server answers, if the player is still on this stream.
        StopPlaying();
        startWork();
    }
}

void AppDelegate::startP2PStream(uint64_t chain)
{
    // Only the newest chain may ask the engine; a timer call left from an earlier one ends here.
    if (chain != m_pollChain.load())
        return;
    std::shared_ptr<const P2PEngineFunctions> f = engine();
    int state =
        sendBuffered(*f, fnd::format("GetBufferState:ClientID=%@&ChannelID=%@", clientId(), p2pUrl()));
    // Stopped, restarted or another channel meanwhile: the answer is stale.
    if (chain != m_pollChain.load())
        return;
    if (state == 0 || state == kStateNotReady) {
        // Answers 1 to 200 see counts 0 to 199 and may poll again; the 201st sees 200 and gives
        // up. Clearing m_P2POK makes the next startP2PChannel restart the engine.
        if (m_iError404++ >= kPollRetries) {
            if (isPlayingP2PStream())
                announceOnce(std::nullopt);
            m_P2POK = false;
            m_iError404 = 0;
            return;
        }
        if (isPlayingP2PStream()) {
            std::lock_guard<std::mutex> g(m_driverLock);
            // Tested under the lock in which cancelPollChain raises the number, so a cancel cannot
            // slip in between and leave a live timer behind.
            if (chain == m_pollChain.load())
                m_pollTimer = fnd::RunLoop::main().postAfter(kPollSeconds, [this, chain] { startP2PStream(chain); });
        }
        return;
    }
    if (state == kStateReady) {
        m_iError404 = 0;
        if (m_bAutoPlay && isPlaying())
            announceOnce(p2pPlayUrl(p2pUrl()));
        return;
    }
    std::string message;
    if (state == kStateArea)
        message = "您所在的地区处于限制播放区域！请选择其它频道观看！";
    else if (state == kStateRights)
        message = "版权限制！请选择其它频道观看！";
    // The engine is told the code even if nobody is playing. For a player, 501 then shows the
    // region alert, while a code without a text, such as 503, announces a failure with no address.
    sendCommand(fnd::format("SetGSInfor:code=%d", state));
    if (!isPlaying() || !m_bAutoPlay)
        return;
    if (!message.empty())
        showAlert("节目故障", message); // the player stays: no fallback
    else
        announceOnce(std::nullopt);
}

void AppDelegate::stopP2PChannel(const std::string& channelId)
{
    if (!isSendableChannelId(channelId))
        return;
    // Stopping an earlier channel must not end the poll of the one now wanted, so only a match
    // cancels it.
    if (channelId == p2pUrl())
        cancelPollChain();
    int answer = sendBuffered(*engine(), fnd::format("StopChannel:ClientID=%@&ChannelID=%@", clientId(), channelId));
    logLine(fnd::format("StopChannel %@: %d", channelId, answer));
}

// Host and client id are read at the time of the call, so an address made before an engine restart
// may no longer fit. A refused id gives an empty text.
std::string AppDelegate::p2pPlayUrl(const std::string& channelId) const
{
    if (!isSendableChannelId(channelId))
        return "";
    return fnd::format("%@/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=%@&ChannelID=%@", host(), clientId(), channelId);
}

// --- Network changes ---

void AppDelegate::reachabilityChanged(const fnd::Notification& notification)
{
    if (reachabilityChangedBecauseofDidBecomeActive.exchange(false))
        return;
    if (notification.object)
        updateInterfaceWithReachability(*static_cast<const fnd::Reachability*>(notification.object));
}

void AppDelegate::updateInterfaceWithReachability(const fnd::Reachability& monitor)
{
    // Losing the network leaves the engine as it is. Wi-Fi and cellular set the interface flag
    // first and then restart, because StartThread reads that flag to choose the local address.
    switch (monitor.currentStatus()) {
    case fnd::NetworkStatus::NotReachable:
        logLine("没有网络");
        return;
    case fnd::NetworkStatus::WiFi:
        logLine("正在使用wifi网络");
        m_bUse3GNetwork = false;
        break;
    case fnd::NetworkStatus::Cellular:
        m_bUse3GNetwork = true;
        break;
    }
    StopPlaying();
    startWork();
}
