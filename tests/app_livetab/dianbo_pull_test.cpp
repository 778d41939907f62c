// A finger's pull past the end of the on-demand list, made of injected
// touches on the real table and its footer: the list reloads its rows when
// the finger lifts, and the pull still asks the next page, page after page
// until all are in; a picture of the footer while the pull is held.
#include "DianboTabTest.h"

class DianboPullTest : public DianboTabTest {
protected:
    // The list at its end, then a finger that goes down in its middle,
    // moves up by travel in 10 steps and is held still before it lifts.
    void pullUp(ui::TableView& table, double travel, const char* heldPicture = nullptr)
    {
        table.setContentOffset(ui::Point(0, table.maximumContentOffset().y));
        run(0.1);
        const ui::Point from = windowFrame(table).center();
        const int id = m_window->touchDown(from);
        ASSERT_GE(id, 0);
        for (int i = 1; i <= 10; i++) {
            run(0.02);
            m_window->touchMove(id, ui::Point(from.x, from.y - travel * i / 10));
        }
        run(0.3);
        if (heldPicture)
            picture(heldPicture);
        m_window->touchUp(id);
        run(1);
        settle();
        run(0.5);
    }
};

TEST_F(DianboPullTest, AFingersPullPastTheEndLoadsTheNextPage)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortLatestTag)));
    settle();
    ASSERT_EQ(tab->dataArray.size(), 20u);
    ASSERT_EQ(tab->totalPage, 3) << "41 items";
    clearLog();
    ui::TableView& table = *tab->dataTableView();

    // A short pull, under the footer's threshold, asks nothing.
    pullUp(table, 80);
    EXPECT_TRUE(queries(kVsetPath).empty());
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateNormal);

    pullUp(table, 300, "dianbo_pull_held.png");
    EXPECT_EQ(queries(kVsetPath), (std::vector<std::string>{"v=1&cid=tv&p=2&n=20"}))
        << "the pull was lost; the footer says \"" << tab->footerView()->statusLabel()->text() << "\"";
    EXPECT_EQ(tab->dataArray.size(), 40u);
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateNormal);

    pullUp(table, 300);
    EXPECT_EQ(tab->dataArray.size(), 41u);
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
    EXPECT_EQ(queries(kVsetPath), (std::vector<std::string>{"v=1&cid=tv&p=2&n=20", "v=1&cid=tv&p=3&n=20"}));
    EXPECT_LE(table.contentOffset().y, table.maximumContentOffset().y) << "the list comes back to its end";
}
