#pragma once
// What the benchmarks of real screens share (player_lists.cpp,
// dianbo_lists.cpp): the application set up as on a phone in a private
// folder, a table scrolled end to end a step a main-loop turn, and the
// figures of several rounds.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class TableView;
class Window;
} // namespace ui

namespace screen_bench {

// A private root folder (removed at the end), the bundle, the virtual
// clock, a 320 x 568 screen at scale 2, the first language and a key
// window the application delegate knows.
class App {
public:
    explicit App(const char* name);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    bool ok() const { return !m_root.empty(); }
    ui::Window& window() { return *m_window; }

private:
    std::string m_root;
    std::shared_ptr<ui::Window> m_window;
};

// Scrolls the table from its top to its end in 20-point steps, one step a
// main-loop turn; beforeTurn(turn), when given, runs inside each timed
// turn. The turns' times in ms.
std::vector<double> scrollTurns(ui::TableView& table, const std::function<void(int turn)>& beforeTurn = nullptr);

// Figures of several rounds: the median round and the spread.
struct Rounds {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    // "12.34 ms (11.90-13.02, 5 rounds)"
    std::string text(const char* unit = "ms") const;
};

} // namespace screen_bench
