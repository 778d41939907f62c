#pragma once
// Headless Chromium on the screen page, driven through tests/web/
// screen_driver.js one command at a time; the main loop runs while the
// browser works, so the page's requests are answered and its input applied.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "QiroChildProc.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"

namespace screentest {

class ScreenBrowser {
public:
    // Whether this machine has what the browser tests need; why not in *why.
    static bool available(std::string* why)
    {
        struct stat sb;
        std::string modules = std::string(QIRO_SOURCE_DIR) + "/tests/web/node_modules/puppeteer-core";
        if (stat(modules.c_str(), &sb) != 0) {
            *why = "scripts/setup installs puppeteer-core";
            return false;
        }
        if (access("/usr/bin/chromium", X_OK) != 0) {
            *why = "scripts/setup installs chromium";
            return false;
        }
        return true;
    }

    // home: a folder the browser may keep its profile in.
    explicit ScreenBrowser(const std::string& home)
    {
        setenv("HOME", home.c_str(), 1);
        qirotest::stChildStop stop;
        stop.nTeardownMs = 30000;
        stop.nTermAfterMs = 20000;
        m_child = std::make_unique<qirotest::CChildProc>(
            std::vector<std::string>{"/usr/bin/env", "node",
                                     std::string(QIRO_SOURCE_DIR) + "/tests/web/screen_driver.js"},
            stop);
    }
    ~ScreenBrowser() { m_child.reset(); }

    // Sends one command and runs the main loop until its answer (a null
    // value when none came in time, or {"ok": false, "error": ...}).
    fnd::Json call(const fnd::Json& command, double seconds = 180)
    {
        m_child->Send(command.dump());
        std::string answer;
        fnd::RunLoop::main().runUntil(
            [&] {
                for (const std::string& l : m_child->Available())
                    m_lines.push_back(l);
                if (m_lines.empty())
                    return false;
                answer = m_lines.front();
                m_lines.pop_front();
                return true;
            },
            seconds);
        fnd::Json reply = fnd::Json::parse(answer).value_or(fnd::Json());
        EXPECT_TRUE(reply["ok"].asBool()) << command.dump() << " -> " << answer;
        return reply;
    }

    // Shortcuts for the commands with points.
    fnd::Json command(const std::string& cmd) { return call(fnd::Json::object().set("cmd", cmd)); }
    fnd::Json shown() { return command("shown")["shown"]; }
    void click(double x, double y) { call(fnd::Json::object().set("cmd", "click").set("x", x).set("y", y)); }

private:
    std::unique_ptr<qirotest::CChildProc> m_child;
    std::deque<std::string> m_lines;
};

} // namespace screentest
