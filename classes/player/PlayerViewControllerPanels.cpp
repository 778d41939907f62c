// The full-screen side panels and the portrait on-demand tabs. A panel
// button slides its panel in from the right edge of the video (0.3 s),
// switches an open panel to its own content, or slides it out and hides
// it; the bars stay up while a panel is in use. A panel is reloaded
// whenever it opens or switches, so it never shows a list it was not
// asked for. The portrait tabs switch the list under the video.
#include "PlayerViewController.h"
#include "foundation/Dates.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"

namespace {

constexpr double kSlide = 0.3;
constexpr double kTabSlide = 0.4;
// The channels' live stills are asked for anew at most this often.
constexpr double kStillRenewal = 600;

void moveX(ui::View& v, double x)
{
    const ui::Rect r = v.frame();
    v.setFrame(ui::Rect(x, r.y(), r.width(), r.height()));
}

} // namespace

void PlayerViewController::togglePanel(const std::shared_ptr<ui::TableView>& panel, ui::Button& own,
                                       std::initializer_list<ui::Button*> others, const std::function<void()>& inside)
{
    for (ui::Button* b : others)
        b->setSelected(false);
    cnacelHidePlayControl(true);
    const double W = playerView->frame().width();
    // A later opening makes this slide-out's end stale: it then hides nothing.
    const unsigned generation = ++m_panelGeneration;
    if (!panel->isHidden() && own.isSelected()) {
        own.setSelected(false);
        ui::animate(
            kSlide, [&] { moveX(*panel, W); },
            whileAlive([this, panel, generation](bool) {
                if (generation == m_panelGeneration)
                    panel->setHidden(true);
            }));
        return;
    }
    panel->setHidden(false);
    own.setSelected(true);
    ui::animate(kSlide, [&] {
        moveX(*panel, W - panel->frame().width());
        if (inside)
            inside();
    });
}

void PlayerViewController::dianboXuanjiBtnClicked()
{
    togglePanel(dianboXuanjiTableView, *dianboXuanjiBtn, {dianboTitleHotBtn.get()},
                [this] { dianboXuanjiTableView->reloadData(); });
}

void PlayerViewController::dianboJingxuanBtnClicked()
{
    togglePanel(dianboXuanjiTableView, *dianboTitleHotBtn, {dianboXuanjiBtn.get()},
                [this] { dianboXuanjiTableView->reloadData(); });
}

void PlayerViewController::zhiboTitleEpgBtnClicked()
{
    togglePanel(zhiboTableView, *zhiboTitleEpgBtn, {zhiboTitlePindaoBtn.get(), zhiboTitleTuijianBtn.get()}, [this] {
        zhiboTableView->reloadData();
        // Today's programme on air in the middle; none on air, no scroll
        // (a row the table does not have is refused).
        if (const auto* today = todayEPGArray())
            for (size_t i = 0; i < today->size(); i++)
                if ((*today)[i] && EPGModel::epgStatus(*(*today)[i]) == kEPGOnAir) {
                    zhiboTableView->scrollToRow(ui::IndexPath::forRow((int)i, 0), ui::TableViewScrollPosition::Middle,
                                                false);
                    break;
                }
    });
}

void PlayerViewController::zhiboTitlePindaoBtnClicked()
{
    const double now = fnd::Date::now().seconds;
    if (now - epgImgRandom >= kStillRenewal)
        epgImgRandom = now;
    togglePanel(zhiboTableView, *zhiboTitlePindaoBtn, {zhiboTitleEpgBtn.get(), zhiboTitleTuijianBtn.get()},
                [this] { zhiboTableView->reloadData(); });
}

void PlayerViewController::zhiboTitleTuijianBtnClicked()
{
    togglePanel(zhiboTableView, *zhiboTitleTuijianBtn, {zhiboTitleEpgBtn.get(), zhiboTitlePindaoBtn.get()},
                [this] { zhiboTableView->reloadData(); });
}

void PlayerViewController::dianboTabBtnClicked(ui::Button& tab)
{
    if (tab.isSelected())
        return;
    for (const auto& b : {dianboTabXuanjiBtn, dianboTabHotBtn, dianboTabXiangqingBtn, dianboTabTuijianBtn})
        b->setSelected(false);
    tab.setSelected(true);

    const ui::Rect guide = zhiboEPGTableView->frame();
    auto setHeight = [this](double h) {
        const ui::Rect r = dianboTableView->frame();
        dianboTableView->setFrame(ui::Rect(r.x(), r.y(), r.width(), h));
    };
    if (&tab == dianboTabXiangqingBtn.get()) {
        if (isBotAdLoad) {
            botAdView->setHidden(false);
            setHeight(guide.height() - 50);
        }
    } else {
        botAdView->setHidden(true);
        setHeight(guide.height());
    }
    {
        const ui::Rect r = dianboTableView->frame();
        const double y = &tab == dianboTabTuijianBtn.get() ? 52 : 37;
        dianboTableView->setFrame(ui::Rect(r.x(), y, r.width(), r.height()));
    }
    timePromptView->setHidden(true);
    // A column's highlights are its past episodes, chosen by date range.
    if (_model->columnSo == 1 && &tab == dianboTabHotBtn.get()) {
        timePromptView->setHidden(false);
        const double strip = timePromptView->frame().height();
        const ui::Rect r = dianboTableView->frame();
        dianboTableView->setFrame(ui::Rect(r.x(), strip + 49, r.width(), r.height() - strip - 9));
        if (_model->dianboJingxuanDatas.empty())
            timePromptViewBtnClicked();
    }
    const ui::Rect target = tab.frame();
    ui::animate(kTabSlide, [&] { dianboTabBtnBGImg->setFrame(target); });
    dianboTableView->reloadData();
}
