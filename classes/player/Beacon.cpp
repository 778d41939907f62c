/*
 * Turns player events into text commands and passes them to a replaceable sender, or to the engine
 * when none is set. Each event call builds its text with command, and send drops it if the code
 * was refused.
 */
#include "Beacon.h"

#include <mutex>

#include "QaxMiniWebApi.h"

namespace {

std::mutex g_lock;
Beacon::Sender g_sender;

bool send(const std::optional<std::string>& text)
{
    if (!text)
        return false;
    // Copied under the lock and called outside it, so a sender may itself call setSender or send
    // another command without deadlock.
    Beacon::Sender sender;
    {
        std::lock_guard<std::mutex> g(g_lock);
        sender = g_sender;
    }
    if (sender)
        sender(text->c_str(), (int)text->size());
    else
        Beacon::engineSend(text->c_str(), (int)text->size());
    // Means the command was handed over; the sender's own result is not looked at.
    return true;
}

} // namespace

void Beacon::setSender(Sender sender)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_sender = std::move(sender);
}

int Beacon::engineSend(const char* bytes, int length)
{
    return GetP2PState(bytes, length);
}

bool Beacon::isCodeSendable(const std::string& code)
{
    // Unsigned, so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall under the
    // 0x20 test.
    for (unsigned char c : code) {
        if (c == '&' || c == '=' || c == '+' || c == '?' || c == '#' || c == ' ' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::optional<std::string> Beacon::command(const std::string& code, const std::string& event,
                                           const std::string& extra)
{
    if (!isCodeSendable(code))
        return std::nullopt;
    // Code "abc" with event "play" gives "SetGSInfor:state=abc+play". Only the code is checked,
    // and extra follows without a separator.
    return "SetGSInfor:state=" + (code.empty() ? std::string("(null)") : code) + "+" + event + extra;
}

bool Beacon::end(const std::string& code)
{
    return send(command(code, "end"));
}

bool Beacon::beginload(const std::string& code, const std::optional<std::string>& statistics)
{
    return send(command(code, "beginload", statistics.value_or("(null)")));
}

bool Beacon::bufwait(const std::string& code)
{
    return send(command(code, "bufwait"));
}

bool Beacon::endload(const std::string& code)
{
    return send(command(code, "endload&r=500&cr=500"));
}

bool Beacon::bufend(const std::string& code)
{
    return send(command(code, "bufend"));
}

bool Beacon::play(const std::string& code)
{
    return send(command(code, "play"));
}

bool Beacon::pause(const std::string& code)
{
    return send(command(code, "pause"));
}
