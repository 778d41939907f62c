// The interface file "PlayerViewController": every view of the player in
// its portrait starting place, wired to the owner's outlets and actions.
// The layouts (PlayerViewControllerLayout.cpp) move most of them; what they
// keep ("own" sizes) is chosen here.
#include "AppUtily.h"
#include "PlayerActions.h"
#include "PlayerTitleLabel.h"
#include "PlayerViewController.h"
#include "UILabel_DatePicker.h"
#include "UIView_HitTest.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TableView.h"

namespace {

using ui::Rect;

const char* const kBlue = "#009ce5";
// The smallest size a panel button's title or the tip's text shrinks to.
constexpr double kSmallestTitleSize = 10;

template <class T>
std::shared_ptr<T> add(ui::View& parent, std::shared_ptr<T> view)
{
    parent.addSubview(view);
    return view;
}

// The volume bar's area: its panel and bar take touches, its clear foot
// (where it reaches down over the control bar) lets them through to the
// buttons under it.
class VolumeBarArea : public ui::View {
public:
    using ui::View::View;
    ui::View* hitTest(ui::Point p, const ui::Event* event) override
    {
        ui::View* hit = ui::View::hitTest(p, event);
        return hit == this ? nullptr : hit;
    }
};

std::shared_ptr<ui::View> plain(const Rect& frame, const ui::Color& background = ui::Color::clear())
{
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(background);
    return v;
}

std::shared_ptr<ui::ImageView> image(const Rect& frame, const char* name, int tag = 0)
{
    auto v = std::make_shared<ui::ImageView>(frame);
    if (name)
        v->setImage(AppUtily::loadBundleImage(name));
    v->setTag(tag);
    return v;
}

std::shared_ptr<ui::Label> label(const Rect& frame, double size, const ui::Color& colour,
                                 ui::TextAlignment align = ui::TextAlignment::Left)
{
    auto v = std::make_shared<ui::Label>(frame);
    v->setFont(ui::Font::system(size));
    v->setTextColor(colour);
    v->setTextAlignment(align);
    v->setBackgroundColor(ui::Color::clear());
    return v;
}

std::shared_ptr<ui::Button> button(const Rect& frame, const char* normal = nullptr, const char* selected = nullptr)
{
    auto b = std::make_shared<ui::Button>(frame);
    b->setBackgroundColor(ui::Color::clear());
    if (normal)
        b->setImage(AppUtily::loadBundleImage(normal), ui::StateNormal);
    if (selected)
        b->setImage(AppUtily::loadBundleImage(selected), ui::StateSelected);
    return b;
}

// A panel or tab button: its string-table key as the disabled title,
// white on blue when selected.
std::shared_ptr<ui::Button> titledButton(const Rect& frame, const char* key, double fontSize)
{
    auto b = button(frame);
    // The key rests under the disabled state, which these buttons never
    // take (their touches are turned off instead); set-up titles the
    // normal state from it.
    b->setTitle(key, ui::StateDisabled);
    // The longest text of either string table fits: a long one shrinks.
    b->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    b->titleLabel()->setMinimumFontSize(kSmallestTitleSize);
    b->setTitleColor(ui::Color::white(0.85), ui::StateNormal);
    b->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    b->setTitleColor(ui::Color::whiteColor(), ui::StateSelected);
    b->setBackgroundImage(AppUtily::loadBundleImage("2zhibo-panel-selected.png"), ui::StateSelected);
    b->titleLabel()->setFont(ui::Font::system(fontSize));
    return b;
}

std::shared_ptr<ui::TableView> table(const Rect& frame, const ui::Color& background)
{
    auto t = std::make_shared<ui::TableView>(frame);
    t->setBackgroundColor(background);
    t->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    return t;
}

using playeractions::wire;

ui::NibObjects build(ui::Responder* owner)
{
    auto* p = dynamic_cast<PlayerViewController*>(owner);
    PlayerViewController dummyOutlets(nullptr);
    PlayerViewController& o = p ? *p : dummyOutlets;
    const Rect screen = ui::Screen::main().bounds();
    const double W = screen.width(), H = screen.height();
    const ui::Color blue = AppUtily::hex2RGB(kBlue);

    auto root = plain(Rect(0, 0, W, H), ui::Color::black());

    // --- the video area
    o.playerView = add(*root, plain(Rect(0, 0, 320, 182), ui::Color::black()));
    o.modelView = add(*o.playerView, plain(Rect(0, 0, 320, 182)));
    o.pauseADView = add(*o.playerView, plain(Rect(60, 16, 200, 150), ui::Color::black()));
    o.pauseADView->setHidden(true);
    // The pause picture (tag 100) under its tap area, and its close button.
    add(*o.pauseADView, image(Rect(0, 0, 200, 150), nullptr, 100));
    wire(*add(*o.pauseADView, button(Rect(0, 0, 200, 150))), p, &PlayerViewController::pauseADViewBtnClicked);
    wire(*add(*o.pauseADView, button(Rect(176, 0, 24, 24), "2zhibo-button-close.png")), p,
         &PlayerViewController::pauseADViewCloseClicked);
    o.loadingView = add(*o.playerView, plain(Rect(0, 0, 320, 182), ui::Color::black()));
    add(*o.loadingView, image(Rect(0, 0, 320, 182), "d-640x360.png", 100));
    add(*o.loadingView, image(Rect(141.5, 72.5, 37, 37), "2zhibo-loading.png", 101));
    add(*o.loadingView, image(Rect(150, 81, 20, 20), "2zhibo-loading-logo.png", 102));
    o.enterContinuePlayLabel = add(*o.loadingView, label(Rect(0, 111, 320, 20), 13, ui::Color::whiteColor(),
                                                         ui::TextAlignment::Center));
    o.bufferingView = add(*o.playerView, plain(Rect(141.5, 72.5, 37, 37)));
    add(*o.bufferingView, image(Rect(0, 0, 37, 37), "2zhibo-loading.png", 100));
    o.bufferingView->setHidden(true);
    o.playViewContinuePlayLabel = add(*o.playerView, label(Rect(0, 111, 320, 20), 13, ui::Color::whiteColor(),
                                                           ui::TextAlignment::Center));
    o.stopedLogoView = add(*o.playerView, plain(Rect(0, 0, 320, 182), ui::Color::black()));
    add(*o.stopedLogoView, image(Rect(0, 0, 320, 182), "d-640x360.png", 10));
    o.stopedLogoView->setHidden(true);
    // The overlays only show a state: taps go through to the video surface.
    for (const auto& v : {o.loadingView, o.bufferingView, o.stopedLogoView})
        v->setUserInteractionEnabled(false);

    // --- the title bar
    o.titleView = add(*root, plain(Rect(0, 0, 320, 45)));
    add(*o.titleView, image(Rect(0, 0, 322, 45), "2zhibo-title-bg.png", 10));
    auto title = std::make_shared<PlayerTitleLabel>(Rect(40, 0, 230, 45));
    title->setFont(ui::Font::system(17));
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setBackgroundColor(ui::Color::clear());
    o.titleLabel = add(*o.titleView, title);
    o.leftMenuShareBtn = add(*o.titleView, button(Rect(44, 2, 40, 40), "2zhibo-button-share.png"));
    wire(*o.leftMenuShareBtn, p, &PlayerViewController::leftMenuShareBtnClicked);
    o.titleFavBtn = add(*o.titleView, button(Rect(275, 0, 45, 45), "2zhibo-shoucang-1.png", "2zhibo-shoucang-2.png"));
    wire(*o.titleFavBtn, p, &PlayerViewController::titleFavBtnClicked);
    o.dianboTitleHotBtn = add(*o.titleView, titledButton(Rect(208, 13.5, 53, 22), "player_dianbo_hot", 14));
    wire(*o.dianboTitleHotBtn, p, &PlayerViewController::dianboJingxuanBtnClicked);
    o.dianboXuanjiBtn = add(*o.titleView, titledButton(Rect(263, 13.5, 53, 22), "player_dianbo_xuanji", 14));
    wire(*o.dianboXuanjiBtn, p, &PlayerViewController::dianboXuanjiBtnClicked);
    // The full-screen layout shows the buttons of its kind of play.
    o.dianboTitleHotBtn->setHidden(true);
    o.dianboXuanjiBtn->setHidden(true);
    o.zhiboTitleBtnsView = add(*o.titleView, plain(Rect(143, 13.5, 171, 22)));
    o.zhiboTitleBtnsView->setHidden(true);
    o.zhiboTitleEpgBtn = add(*o.zhiboTitleBtnsView, titledButton(Rect(0, 0, 53, 22), "player_zhibo_epg", 14));
    wire(*o.zhiboTitleEpgBtn, p, &PlayerViewController::zhiboTitleEpgBtnClicked);
    o.zhiboTitlePindaoBtn = add(*o.zhiboTitleBtnsView, titledButton(Rect(59, 0, 53, 22), "player_zhibo_pindao", 14));
    wire(*o.zhiboTitlePindaoBtn, p, &PlayerViewController::zhiboTitlePindaoBtnClicked);
    o.zhiboTitleTuijianBtn = add(*o.zhiboTitleBtnsView, titledButton(Rect(118, 0, 53, 22), "player_zhibo_tuijian", 14));
    wire(*o.zhiboTitleTuijianBtn, p, &PlayerViewController::zhiboTitleTuijianBtnClicked);

    // The title keeps clear of the buttons that lie over it in a layout.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             o.leftMenuShareBtn, o.zhiboTitleBtnsView, o.dianboTitleHotBtn, o.dianboXuanjiBtn})
        title->keepClearOf(v);

    // The back button lies over the title bar, beside it in the tree.
    o.titleLeftBtn = add(*root, button(Rect(0, 0, 40, 45), "2zhibo-button-back.png"));
    wire(*o.titleLeftBtn, p, [](PlayerViewController& pl, ui::Control&) { pl.titleLeftBtnClicked(""); });

    // --- the control bar (earliest added wins a touch)
    o.controlView = add(*root, std::make_shared<UIView_HitTest>(Rect(0, 140, 320, 47)));
    o.controlView->setBackgroundColor(ui::Color::clear());
    add(*o.controlView, image(Rect(0, 0, 321, 47), "2zhibo-chuangkou-zhezhao.png", 100));
    o.playBtn = add(*o.controlView, button(Rect(3, 11, 25, 25), "2zhibo-play.png"));
    wire(*o.playBtn, p, &PlayerViewController::playBtnClicked);
    o.pauseBtn = add(*o.controlView, button(Rect(3, 11, 25, 25), "2zhibo-zanting.png"));
    wire(*o.pauseBtn, p, &PlayerViewController::pauseBtnClicked);
    o.playBtn->setHidden(true);
    o.scaleBtn = add(*o.controlView, button(Rect(260, 11, 25, 25), "2zhibo-quanping.png"));
    wire(*o.scaleBtn, p, [](PlayerViewController& pl, ui::Control&) { pl.scaleBtnClicked(""); });
    o.volumnBtn = add(*o.controlView, button(Rect(288, 11, 25, 25), "2zhibo-yinliang.png"));
    wire(*o.volumnBtn, p, &PlayerViewController::volumnBtnClicked);
    o.malvBtn = add(*o.controlView, button(Rect(258, 12.5, 50, 24)));
    o.malvBtn->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    o.malvBtn->titleLabel()->setFont(ui::Font::system(14));
    o.malvBtn->layer().setBorderWidth(1);
    o.malvBtn->layer().setBorderColor(ui::Color::white(0.8));
    o.malvBtn->layer().setCornerRadius(4);
    o.malvBtn->setHidden(true);
    wire(*o.malvBtn, p, &PlayerViewController::malvBtnClicked);
    o.leftMenuAirBtn = add(*o.controlView, button(Rect(206, 10, 40, 30), "2zhibo-button-airplay.png"));
    wire(*o.leftMenuAirBtn, p, &PlayerViewController::leftMenuAirBtnClicked);
    o.leftMenuAirBtn->setHidden(true);
    o.suopinBtn = add(*o.controlView, button(Rect(169, 8, 32, 32), "2zhibo-suoping-1.png", "2zhibo-suoping-2.png"));
    wire(*o.suopinBtn, p, &PlayerViewController::suopinBtnClicked);
    o.suopinBtn->setHidden(true);
    o.suoxiaoBtn = add(*o.controlView, button(Rect(60, 10, 40, 30), "2zhibo-button--.png"));
    // The zoom buttons act on the time-shift bar, which wires them (InitTSView).
    o.suoxiaoBtn->setHidden(true);
    o.fangdaBtn = add(*o.controlView, button(Rect(110, 10, 40, 30), "2zhibo-button-+.png"));
    o.fangdaBtn->setHidden(true);
    o.curTimeLabel = add(*o.controlView, label(Rect(0, 0, 55, 15), 11, blue, ui::TextAlignment::Right));
    o.totalTimeLabel = add(*o.controlView, label(Rect(0, 0, 55, 15), 11, ui::Color::whiteColor()));
    o.curTimeLabel->setHidden(true);
    o.totalTimeLabel->setHidden(true);
    o.progressBar = add(*o.controlView, std::make_shared<PlayerProgressBar>(Rect(35, 13.5, 223, 20)));

    // --- menus over the video
    // The layouts put the bar's foot 40 points down into the control bar
    // (25 in full screen): the panel ends above it, so the bar never lies
    // over its own button.
    o.volumView = add(*root, std::make_shared<VolumeBarArea>(Rect(280, 35, 40, 140)));
    o.volumView->setBackgroundColor(ui::Color::clear());
    add(*o.volumView, plain(Rect(0, 0, 40, 100), ui::Color::white(0, 0.6)));
    o.volumView->setHidden(true);
    // Laid out lying down; the set-up stands it up.
    o.volumSlider = add(*o.volumView, std::make_shared<VolumSliderBar>(Rect(8, 10, 82, 40)));
    o.malvView = add(*root, plain(Rect(400, 120, 90, 150), ui::Color::white(0, 0.8)));
    o.malvView->setHidden(true);
    o.returnToZhiboBtn = add(*root, button(Rect(100, 72, 120, 36), "2zhibo-fanhuizhibo.png"));
    wire(*o.returnToZhiboBtn, p, &PlayerViewController::returnToZhiboBtnClicked);
    o.returnToZhiboBtn->setAlpha(0);

    // Any other button of the bars closes the bitrate menu after its own
    // action: a menu left open over the video would hide what that button
    // shows (the volume bar, a list, the lock).
    for (ui::Button* other : {o.leftMenuShareBtn.get(), o.titleFavBtn.get(), o.dianboTitleHotBtn.get(),
                              o.dianboXuanjiBtn.get(), o.zhiboTitleEpgBtn.get(), o.zhiboTitlePindaoBtn.get(),
                              o.zhiboTitleTuijianBtn.get(), o.playBtn.get(), o.pauseBtn.get(), o.scaleBtn.get(),
                              o.volumnBtn.get(), o.leftMenuAirBtn.get(), o.suopinBtn.get(), o.returnToZhiboBtn.get()})
        wire(*other, p, [](PlayerViewController& pl, ui::Control&) {
            if (pl.malvView)
                pl.malvView->setHidden(true);
        });

    // --- full-screen side lists
    o.zhiboTableView = add(*root, table(Rect(1024, 60, 240, 183), ui::Color::white(0, 0.8)));
    o.zhiboTableView->setHidden(true);
    o.dianboXuanjiTableView = add(*root, table(Rect(1024, 59, 240, 184), ui::Color::white(0, 0.8)));
    o.dianboXuanjiTableView->setHidden(true);

    // --- the portrait bottom area
    const double bottomH = H - 181;
    o.portBottomView = add(*root, plain(Rect(0, 181, 320, bottomH), ui::Color::rgb255(0x14, 0x14, 0x14)));
    const unsigned fill = ui::FlexibleWidth | ui::FlexibleHeight;
    o.portZhiboBottomView = add(*o.portBottomView, plain(Rect(0, 0, 320, bottomH)));
    o.portZhiboBottomView->setAutoresizingMask(fill);
    o.zhiboEPGView = add(*o.portZhiboBottomView, plain(Rect(0, 0, 320, 41), ui::Color::rgb255(0x22, 0x22, 0x22)));
    // The marker stays behind the day tabs; its tag keeps it out of them.
    o.zhiboEPGSliderView = add(*o.zhiboEPGView, image(Rect(-1, 0, 47, 41), "3dianbo-tab-selected.png", 1));
    o.zhiboEPGTableView = add(*o.portZhiboBottomView, table(Rect(0, 41, 320, bottomH - 41), ui::Color::clear()));

    o.portDianboBottomView = add(*o.portBottomView, plain(Rect(0, 0, 320, bottomH)));
    o.portDianboBottomView->setAutoresizingMask(fill);
    o.portDianboBottomView->setHidden(true);
    auto tabs = add(*o.portDianboBottomView, plain(Rect(0, 0, 320, 37), ui::Color::rgb255(0x22, 0x22, 0x22)));
    tabs->setTag(123);
    o.dianboTabBtnBGImg = add(*tabs, image(Rect(0, 0, 80, 37), "3dianbo-tab-selected.png"));
    const char* tabKeys[] = {"player_dianbo_tab_xuanji", "player_dianbo_tab_hot", "player_dianbo_tab_xiangqing",
                             "player_dianbo_tab_tuijian"};
    std::shared_ptr<ui::Button>* tabOutlets[] = {&o.dianboTabXuanjiBtn, &o.dianboTabHotBtn, &o.dianboTabXiangqingBtn,
                                                &o.dianboTabTuijianBtn};
    for (int i = 0; i < 4; i++) {
        auto tab = add(*tabs, titledButton(Rect(80 * i, 0, 80, 37), tabKeys[i], 16));
        tab->setBackgroundImage(ui::Image(), ui::StateSelected);
        wire(*tab, p, [](PlayerViewController& pl, ui::Control& c) { pl.dianboTabBtnClicked((ui::Button&)c); });
        *tabOutlets[i] = tab;
    }
    o.timePromptView = add(*o.portDianboBottomView, plain(Rect(0, 37, 320, 30), ui::Color::rgb255(0x2a, 0x2a, 0x2a)));
    o.timePromptView->setHidden(true);
    o.timePromtViewLabel = add(*o.timePromptView, label(Rect(10, 0, 200, 30), 14, ui::Color::whiteColor()));
    auto pick = add(*o.timePromptView, button(Rect(230, 3, 80, 24)));
    pick->setTitle("▼", ui::StateNormal);
    wire(*pick, p, &PlayerViewController::timePromptViewBtnClicked);
    o.dianboTableView = add(*o.portDianboBottomView, table(Rect(0, 37, 320, bottomH - 37), ui::Color::clear()));
    o.botAdView = add(*o.portDianboBottomView, plain(Rect(0, H, 320, 50), ui::Color::black()));
    o.botAdView->setHidden(true);
    o.botAdInView = add(*o.botAdView, plain(Rect(0, 0, 320, 50)));
    o.botAdCloseBtn = add(*o.botAdView, button(Rect(296, 0, 24, 24), "2zhibo-button-close.png"));
    wire(*o.botAdCloseBtn, p, &PlayerViewController::botAdCloseBtnClicked);

    // An anchor at the screen's bottom for the bottom banner.
    o.bottomTitleView = add(*root, plain(Rect(0, H - 20, 320, 0)));

    // --- the date picker sheet: 100 the sheet, 101 its bar, 102 the strip
    o.timePickerView = add(*root, plain(Rect(0, 0, 320, H), ui::Color::white(0, 0.5)));
    o.timePickerView->setHidden(true);
    auto sheet = add(*o.timePickerView, plain(Rect(0, H - 260, 320, 216), ui::Color::rgb255(0x20, 0x20, 0x20)));
    sheet->setTag(100);
    o.dateTimePicker = add(*sheet, std::make_shared<ui::DatePicker>(Rect(0, 0, 320, 216)));
    o.dateTimePicker->setMode(ui::DatePickerMode::Date);
    // The sheet's dark background shows through the wheels.
    o.dateTimePicker->setBackgroundColor(ui::Color::clear());
    auto bar = add(*o.timePickerView, plain(Rect(0, H - 272, 320, 44), ui::Color::rgb255(0x30, 0x30, 0x30)));
    bar->setTag(101);
    auto close = add(*bar, button(Rect(10, 7, 30, 30), "2zhibo-button-close.png"));
    wire(*close, p, &PlayerViewController::timePickerViewCloseBtnClicked);
    auto ok = add(*bar, button(Rect(250, 0, 70, 44)));
    ok->setTitle("✓", ui::StateNormal);
    wire(*ok, p, &PlayerViewController::timePickerViewOKBtnClicked);
    auto strip = add(*o.timePickerView, plain(Rect(0, 190, 320, 1), blue));
    strip->setTag(102);

    // --- the tip, in front of everything
    o.shoucangTishiView = add(*root, plain(Rect(0, -100, 320, 48), blue));
    o.shoucangTishiView->setHidden(true);
    o.shoucangTishiViewLabel = add(*o.shoucangTishiView, label(Rect(20, 13, 225, 21), 15, ui::Color::whiteColor()));
    o.shoucangTishiViewLabel->setAdjustsFontSizeToFitWidth(true);
    o.shoucangTishiViewLabel->setMinimumFontSize(kSmallestTitleSize);
    o.shoucangTishiViewBtn = add(*o.shoucangTishiView, button(Rect(272, 0, 48, 48), "2zhibo-button-close.png"));
    wire(*o.shoucangTishiViewBtn, p, &PlayerViewController::shoucangTishiViewBtnClicked);

    if (p) {
        // The player feeds and answers all four lists.
        for (const auto& t : {o.zhiboTableView, o.dianboXuanjiTableView, o.zhiboEPGTableView, o.dianboTableView}) {
            t->setDataSource(p);
            t->setDelegate(p);
        }
        p->setView(root);
    }
    return ui::NibObjects{root};
}

} // namespace

void PlayerViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, build);
    registerCellNibs();
    installDatePickerLabelColour();
}
