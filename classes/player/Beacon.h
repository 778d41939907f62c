#pragma once
// The player's commands to the engine's viewing-quality beacon
// ("SetGSInfor:state=<code>+<event>"), sent through the engine's text
// command entry as UTF-8 bytes and their length. A channel code that could
// change the command's pairs or its state ('&', '=', '+', '?', '#', blanks
// or control characters) sends nothing; an empty code is written "(null)",
// as the platform writes a missing object (the engine takes it for no play
// of its own). Each call answers whether a command went out.
#include <functional>
#include <optional>
#include <string>

class Beacon {
public:
    Beacon() = delete;

    // Where commands go: the engine's GetP2PState unless set (a wrapper
    // that records may forward to engineSend). An empty sender restores it.
    using Sender = std::function<int(const char* bytes, int length)>;
    static void setSender(Sender sender);
    static int engineSend(const char* bytes, int length);

    // The previous stream of the channel has ended.
    static bool end(const std::string& code);
    // A stream starts loading, with its statistics text (LiveStatistics;
    // absent: "(null)").
    static bool beginload(const std::string& code, const std::optional<std::string>& statistics);
    static bool bufwait(const std::string& code);
    // The main player became playable: endload, then bufend.
    static bool endload(const std::string& code);
    static bool bufend(const std::string& code);
    static bool play(const std::string& code);
    static bool pause(const std::string& code);

    // The text of a command for code, or nullopt when the code is refused.
    // event: "end", "beginload", "bufwait", ...; extra follows it.
    static std::optional<std::string> command(const std::string& code, const std::string& event,
                                              const std::string& extra = "");
    static bool isCodeSendable(const std::string& code);
};
