// The set-up of each play type: what it builds, observes and starts.
#include "PlayerScreenTest.h"

class PlayerSetupTest : public PlayerScreenTest {};

TEST_F(PlayerSetupTest, ALiveChannelOpensWithItsBarsHiddenAndTheLoadingViewUp)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    run(1);
    EXPECT_FALSE(p.loadingView->isHidden());
    EXPECT_TRUE(p.titleView->isHidden());
    EXPECT_TRUE(p.controlView->isHidden());
    EXPECT_EQ(p.controlViewHeight, 120);
    picture("smoke-live.png");
}
