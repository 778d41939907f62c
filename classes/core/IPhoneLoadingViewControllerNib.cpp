// The interface file "IPhoneLoadingViewController": the splash filling the
// screen, the launch picture and the ad's holder over its upper part, the
// countdown badge at the top right and a close control that stays hidden.
#include "IPhoneLoadingViewController.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

constexpr double kBadgeWidth = 52;
constexpr double kBadgeHeight = 26;
// Below the status bar, inside the ad's top right corner.
constexpr double kBadgeTop = 28;
// On a 320-point-wide screen the close control spans x 276 to 312 and the badge 258 to 310, so the
// two overlap and their order among the subviews matters.
constexpr double kCloseSize = 36;

// Aspect fill scales a picture until it covers both sides of the frame, so one side can overhang.
// Clipping cuts that off; without it a tall launch picture would spill below the 380-point upper
// part.
std::shared_ptr<ui::ImageView> pictureView(const ui::Rect& frame)
{
    auto v = std::make_shared<ui::ImageView>(frame);
    v->setContentMode(ui::ContentMode::ScaleAspectFill);
    v->setClipsToBounds(true);
    return v;
}

} // namespace

void IPhoneLoadingViewController::registerNib()
{
    // The screen is measured inside the builder, so the frames follow the bounds at the time the
    // views are built, not at registration.
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width(), H = screen.height();
        auto view = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
        view->setBackgroundColor(ui::Color::black());

        auto rootImgView = pictureView(ui::Rect(0, 0, W, H));
        auto imgView = pictureView(ui::Rect(0, 0, W, kAdHeight));
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kAdHeight));
        rootView->setClipsToBounds(true);

        auto adTimeView = std::make_shared<ui::View>(ui::Rect(W - kBadgeWidth - 10, kBadgeTop, kBadgeWidth, kBadgeHeight));
        adTimeView->setBackgroundColor(ui::Color::white(0, 0.55));
        // Half of the height of 26 gives a radius of 13, which makes both ends of the badge full
        // half circles.
        adTimeView->layer().setCornerRadius(kBadgeHeight / 2);
        auto adTimeLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, kBadgeWidth, kBadgeHeight));
        adTimeLabel->setFont(ui::Font::boldSystem(15));
        adTimeLabel->setTextColor(ui::Color::whiteColor());
        adTimeLabel->setBackgroundColor(ui::Color::clear());
        adTimeLabel->setTextAlignment(ui::TextAlignment::Center);
        adTimeView->addSubview(adTimeLabel);

        ui::Rect closeFrame(W - kCloseSize - 8, kBadgeTop - 4, kCloseSize, kCloseSize);
        auto closeBtn = std::make_shared<ui::Button>(closeFrame);
        auto imgClose = std::make_shared<ui::ImageView>(closeFrame);

        // Later subviews lie in front: the ad's holder covers the launch picture of the same
        // frame, the badge stays readable over the ad, and the close button comes last so that
        // nothing covers it.
        for (const ui::ViewPtr& v : {ui::ViewPtr(rootImgView), ui::ViewPtr(imgView), rootView, adTimeView,
                                     ui::ViewPtr(imgClose), ui::ViewPtr(closeBtn)})
            view->addSubview(v);

        // For an owner of another class the views are still built and returned, but no outlet or
        // action is connected.
        if (auto* screenOwner = dynamic_cast<IPhoneLoadingViewController*>(owner)) {
            screenOwner->setView(view);
            screenOwner->m_rootView = rootView;
            screenOwner->m_imgView = imgView;
            screenOwner->m_rootImgView = rootImgView;
            screenOwner->m_adTimeView = adTimeView;
            screenOwner->m_adTimeLabel = adTimeLabel;
            screenOwner->m_closeBtn = closeBtn;
            screenOwner->m_imgClose = imgClose;
            // The controller holds the view, which holds the button and its handler. A strong
            // pointer in the handler would close that ring and keep the controller alive.
            std::weak_ptr<ui::ViewController> weak = screenOwner->weak_from_this();
            closeBtn->addTarget(
                screenOwner,
                [weak](ui::Control&) {
                    if (auto s = std::static_pointer_cast<IPhoneLoadingViewController>(weak.lock()))
                        s->closeBtnClicked();
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    });
}
