// Pictures of the player for a person to look at, portrait and full screen
// on both screens: live with and without time-shift, a set with and without
// highlights, a single video; bars down (the loading view) and up, the day
// strip and the tip. Each is written to test-artefacts/app_player_screen.
#include <cmath>

#include "AppUtily.h"
#include "PlayerScreenTest.h"

namespace {

struct Kind {
    const char* name;
    int type;
    const char* channel;
    bool highlights;
};

const Kind kKinds[] = {
    {"live-timeshift", kPlayTypeZhibo, "ch01", false}, {"live", kPlayTypeZhibo, "ch02", false},
    {"set-highlights", kPlayTypeDianbo, "ch02", true}, {"set", kPlayTypeDianbo, "ch02", false},
    {"video", kPlayTypeVideo, "ch02", false},
};

bool near(const ui::Color& c, const ui::Color& want, double tolerance = 0.08)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

} // namespace

class PlayerPicturesTest : public PlayerScreenTest {
protected:
    PlayerViewController& open(const Kind& k, int status)
    {
        AppDelegate::sharedInstance().setLastScreenStatus(status);
        PlayerModelPtr m = record(k.type, k.channel);
        if (k.type == kPlayTypeDianbo) {
            m->dianboDescModel = std::make_shared<DianboDescModel>();
            m->dianboDescModel->name = "纪录片：远方的家";
            for (int i = 1; i <= 3; i++) {
                auto e = std::make_shared<DianboSetModel>();
                e->title = "远方的家 第" + std::to_string(i) + "集";
                e->totalDuration = 2710;
                m->dianboSets.push_back(e);
            }
            m->_currentDianboSetModel = m->dianboSets[0];
            if (k.highlights)
                m->dianboJingxuanDatas.push_back(m->dianboSets[1]);
        }
        PlayerViewController& p = openPlayer(m);
        run(1);
        return p;
    }

    // The colour at a point of a view, on the picture.
    static ui::Color at(const ui::Image& img, const ui::View& v, ui::Point local)
    {
        ui::Point w = v.convertPoint(local, nullptr);
        return img.pixel((int)(w.x * img.scale()), (int)(w.y * img.scale()));
    }
};

TEST_F(PlayerPicturesTest, EveryKindOfPlayInBothLayoutsOnBothScreens)
{
    const ui::Color placeholder = ui::Color::rgb255(0xcc, 0xcc, 0xcc);
    for (double H : {480.0, 568.0})
        for (int status : {2, 1})
            for (const Kind& k : kKinds) {
                if (k.type == kPlayTypeVideo && status == 2)
                    continue; // a single video only plays in full screen
                const std::string name = std::string(k.name) + (status == 1 ? "-full-" : "-portrait-") +
                                         std::to_string((int)H);
                SCOPED_TRACE(name);
                configureDevice("7.0", H, 2);
                PlayerViewController& p = open(k, status);
                ui::Image down = picture(name + "-loading.png");
                EXPECT_TRUE(near(at(down, *p.playerView, p.playerView->bounds().center()), placeholder))
                    << "the loading picture fills the video";
                p.showPlayControl();
                ui::Image up = picture(name + "-bars.png");
                const ui::Rect bar = p.controlView->bounds();
                const ui::Color barColour = status == 1 ? ui::Color::rgb255(0x0d, 0x0d, 0x0d)
                                                        : ui::Color::rgb255(0x11, 0x11, 0x11);
                EXPECT_TRUE(near(at(up, *p.controlView, ui::Point(bar.width() / 2, 3)), barColour))
                    << "the control bar's background";
                if (k.type == kPlayTypeZhibo && status == 2) {
                    // Today's tab sits on the blue marker.
                    ui::View& today = *p.zhiboEPGView->viewWithTag(13);
                    EXPECT_TRUE(near(at(up, today, ui::Point(3, 3)), AppUtily::hex2RGB("#009ce5")));
                }
                if (k.type == kPlayTypeZhibo) {
                    p.showTipsView("player_fav_zhibo_ok");
                    run(0.3);
                    picture(name + "-tip.png");
                }
                m_player->cancelAllDelayed();
                m_window.reset();
                newWindow();
            }
}
