/*
 * Gives benches one process-wide setup and one way to time scrolling. An App points the global
 * paths, clock, device and screen at bench values, so it has to exist before screens are built;
 * its destructor undoes only the window and the folder. scrollTurns yields raw turn times, which
 * callers reduce to one value a round and gather in Rounds.
 */
#include "screen_bench.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "AppDelegate.h"
#include "BenchStats.h"
#include "StringManager.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace screen_bench {

// When no folder can be made, m_root and m_window stay empty: check ok() before calling window().
App::App(const char* name)
{
    std::string pattern = std::string("/tmp/qiro_bench_") + name + "_XXXXXX";
    // mkdtemp writes the final name over the XXXXXX, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> root(pattern.begin(), pattern.end());
    root.push_back('\0');
    if (!mkdtemp(root.data()))
        return;
    m_root = root.data();
    fnd::Paths::setRoot(m_root);
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    fnd::useVirtualClock();
    fnd::Device::current().setSystemVersion("7.0");
    ui::Screen::main().configure(ui::Size(320, 568), 2);
    StringManager::sharedLanguageManager().setLanguage(0);
    m_window = std::make_shared<ui::Window>();
    m_window->makeKeyAndVisible();
    AppDelegate::sharedInstance().setWindow(m_window);
}

App::~App()
{
    if (m_root.empty())
        return;
    AppDelegate::sharedInstance().setWindow(nullptr);
    m_window.reset();
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

std::vector<double> scrollTurns(ui::TableView& table, const std::function<void(int)>& beforeTurn)
{
    std::vector<double> turns;
    table.setContentOffset(ui::Point(0, 0));
    table.layoutIfNeeded();
    const double end = table.contentSize().height - table.bounds().height();
    int turn = 0;
    // The extra 20 lets the clamped last step reach the bottom: an end of 50 gives offsets 0, 20,
    // 40, 50.
    for (double y = 0; y <= end + 20; y += 20, turn++) {
        const double a = qbench::NowSec();
        table.setContentOffset(ui::Point(0, std::min(y, std::max(0.0, end))));
        table.layoutIfNeeded();
        if (beforeTurn)
            beforeTurn(turn);
        fnd::RunLoop::main().runFor(0);
        turns.push_back((qbench::NowSec() - a) * 1000);
    }
    return turns;
}

std::string Rounds::text(const char* unit) const
{
    return fnd::format("%.2f %s (%.2f-%.2f, %zu rounds)", qbench::Median(values), unit, qbench::Min(values),
                       qbench::Max(values), values.size());
}

} // namespace screen_bench
