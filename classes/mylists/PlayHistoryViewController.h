#pragma once
// Stand-in until search and the personal lists are built: the play-history
// screen. Only what the application core uses: creation with the interface
// file "PlayHistoryViewController", the opener number and the back action.
#include <string>

#include "StandInScreens.h"

class PlayHistoryViewController : public PushedStandInScreen, public FromTagSettable {
public:
    explicit PlayHistoryViewController(const std::string& nibName = "PlayHistoryViewController")
        : PushedStandInScreen(nibName)
    {
    }
    const char* className() const override { return "PlayHistoryViewController"; }

    // Which screen opened it: 0 live tab, 1 columns, 2 on demand, 3 centre
    // menu. Stored; read nowhere.
    void setFromTag(int tag) override { m_fromTag = tag; }
    int fromTag() const { return m_fromTag; }

private:
    int m_fromTag = 0;
};
