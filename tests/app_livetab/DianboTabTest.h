#pragma once
// The on-demand tab under test: the live tab's world (virtual clock, the
// simulator as every service, the real request layer, busy indicator and
// tab frame), the on-demand tab opened from the frame's third button.
#include <cmath>

#include "BrowseLook.h"
#include "DianboListCells.h"
#include "DianboListRecomCell.h"
#include "DianboListTJCell.h"
#include "DianboListViewController.h"
#include "LiveTabTest.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "ui/TextMetrics.h"

inline constexpr const char* kTjIndexPath = "/json/dianbo/tjindex.json";
inline constexpr const char* kTvPath = "/json/dianbo/cat/tv.json";
inline constexpr const char* kVsetPath = "/json/dianbo/vset.json";

inline std::string homeSectionPath(int n)
{
    return "/json/dianbo/home/s" + std::to_string(n) + ".json";
}

class DianboTabTest : public LiveTabTest {
protected:
    // The configuration, the frame, a tap on the third tab; the base data
    // and the section chain have come back when it returns.
    DianboListViewController* openDianboTab()
    {
        EXPECT_TRUE(loadConfig());
        buildTabFrame();
        EXPECT_TRUE(tapOn(*m_frame->buttons()[2]));
        settle();
        run(0.3);
        settle();
        return dianboTab();
    }

    DianboListViewController* dianboTab() const
    {
        return dynamic_cast<DianboListViewController*>(tabNav(2)->viewControllers().front().get());
    }

    // A tap on category button i, the switch's animation, the replies.
    void switchTo(DianboListViewController& tab, int i)
    {
        ASSERT_NE(tab.tabButton(i), nullptr) << i;
        // A person scrolls the bar to a button out of sight first.
        tab.tabCatScrollView()->scrollRectToVisible(tab.tabButton(i)->frame(), false);
        ASSERT_TRUE(tapOn(*tab.tabButton(i)));
        run(DianboListViewController::kTabSwitchSeconds);
        settle();
    }

    // The paths of the logged requests, in the order they came.
    std::vector<std::string> loggedPaths(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim.Log().items())
            if (e["path"].asText().rfind(prefix, 0) == 0)
                out.push_back(e["path"].asText());
        return out;
    }

    // The height of a title as the platform measures it: system 18 at width.
    static double measured(const std::string& title, double width)
    {
        return ui::TextMetrics::size(title, ui::Font::system(18), ui::Size(width, ui::kInfinity)).height;
    }
    // An item row: base + the taller title's whole height, capped at 44.
    static double expectedRow(const std::string& a, const std::string& b, double width, double base)
    {
        double m = std::floor(std::max(measured(a, width), b.empty() ? 0.0 : measured(b, width)));
        return base + std::min(m, 44.0);
    }

    static std::string dianboArtefact(const std::string& name) { return artefact(name); }
};
