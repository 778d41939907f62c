/*
 * Shows a sign-in page in a web view inside a modal dialog and reports how it ended to a delegate.
 * show() starts the load, sizes the dialog, puts it over the first window with a bounce and begins
 * to follow orientation changes. Each navigation goes through navigationAllowed(), which a
 * subclass supplies along with the page address. Every way of closing runs through hide(), which
 * sets m_closed at once and leaves the teardown to a later turn of the main run loop. Nothing sets
 * m_closed back, so a dialog serves for one sign-in.
 */
#include "AuthorizeView.h"

#include <cmath>

#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/Animation.h"
#include "ui/DrawContext.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

bool isTablet()
{
    return fnd::Device::current().userInterfaceIdiom() == fnd::InterfaceIdiom::Pad;
}

bool isLandscape(ui::InterfaceOrientation o)
{
    return o == ui::OrientationLandscapeLeft || o == ui::OrientationLandscapeRight;
}

} // namespace

bool QZoneIsDeviceIPad()
{
    return isTablet();
}

bool TencentWeiboIsDeviceIPad()
{
    return isTablet();
}

AuthorizeView::AuthorizeView(const SocialParams& params, std::shared_ptr<AuthorizeViewDelegate> d)
    : ui::View(ui::Screen::main().applicationFrame()), delegate(std::move(d)), authParams(params)
{
    appRedirectURI = authParams.text("redirect_uri");
    // The view itself stays clear so that the translucent grey filled in draw() lets the window
    // show through.
    setBackgroundColor(ui::Color::clear());
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    closeButton = std::make_shared<ui::Button>();
    closeButton->setImage(ui::Image::named("close.png"));
    closeButton->setTitleColor(ui::Color::rgba(0.655, 0.722, 0.847));
    closeButton->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
    closeButton->titleLabel()->setFont(ui::Font::boldSystem(12));
    closeButton->showsTouchWhenHighlighted = true;
    closeButton->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    closeButton->addTarget(this, [this](ui::Control&) { cancel(); }, ui::TouchUpInside);

    ui::Rect b = bounds();
    // Insets of 11 points at the left, top and right and 10 at the bottom: in bounds of 320 by 460
    // the page gets 298 by 439 and ends at y 450. show() repeats the sum once the real size is
    // known.
    webView = std::make_shared<ui::WebView>(ui::Rect(11, 11, b.size.width - 22, b.size.height - 21));
    webView->setDelegate(this);
    webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(webView);

    indicatorView = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    // With all four margins flexible the spinner stays in the middle when the dialog changes size.
    indicatorView->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleBottomMargin | ui::FlexibleLeftMargin |
                                       ui::FlexibleRightMargin);
    addSubview(indicatorView);
    // Over the page's corner, so that it takes the viewer's taps.
    addSubview(closeButton);

    modalBackgroundView = std::make_shared<ui::View>();
}

AuthorizeView::~AuthorizeView()
{
    // The web view holds a bare pointer to this dialog and is itself shared, so it may live on;
    // the pointer has to go first.
    webView->setDelegate(nullptr);
    removeObservers();
}

std::string AuthorizeView::pageAddress() const
{
    return SocialRequest::serializeURL(authorizePage(), authParams, "GET");
}

bool AuthorizeView::show()
{
    const auto& windows = ui::Application::shared().windows();
    // The window check also covers showWebView(), which takes front() of the same list without
    // asking again.
    if (windows.empty() || m_closed)
        return false;
    load();
    // No transform here: showWebView() sets the rotation together with the starting scale.
    sizeToFitOrientation(false);
    closeButton->sizeToFit();
    closeButton->setFrame(ui::Rect(2, 2, 29, 29));
    ui::Rect b = bounds();
    webView->setFrame(ui::Rect(11, 11, b.size.width - 22, b.size.height - 21));
    showWebView();
    showIndicator();
    addObservers();
    return true;
}

void AuthorizeView::load()
{
    webView->loadUrl(pageAddress());
}

// Sizes the dialog from the screen's application frame and, when asked, turns it to the status
// bar's orientation. The old transform is taken off before the bounds and centre change and the
// new one is put on last.
void AuthorizeView::sizeToFitOrientation(bool transform)
{
    if (transform)
        setTransform(ui::Transform::identity());
    ui::Rect frame = ui::Screen::main().applicationFrame();
    ui::InterfaceOrientation o = ui::Application::shared().statusBarOrientation();
    double scale = isTablet() ? 0.6 : 1.0;
    // On a tablet with a frame of 768 by 1004 this gives 460 by 602, rounded down to whole points.
    // Landscape swaps them to 602 by 460, because the quarter turn lays the view's width along the
    // frame's height.
    double w = std::floor(scale * frame.size.width), h = std::floor(scale * frame.size.height);
    // shouldRotateToOrientation() compares against this value, so it must be stored on every
    // sizing, the first one included.
    previousOrientation = o;
    if (isLandscape(o))
        std::swap(w, h);
    setBounds(ui::Rect(0, 0, w, h));
    // Rounding up keeps the centre on whole points: a frame at (0, 20) of 320 by 460 gives (160,
    // 250).
    setCenter(ui::Point(frame.origin.x + std::ceil(frame.size.width / 2), frame.origin.y + std::ceil(frame.size.height / 2)));
    setNeedsDisplay();
    if (transform)
        setTransform(transformForOrientation());
}

ui::Transform AuthorizeView::transformForOrientation() const
{
    switch (ui::Application::shared().statusBarOrientation()) {
    case ui::OrientationPortraitUpsideDown: return ui::Transform::rotation(-M_PI);
    case ui::OrientationLandscapeRight: return ui::Transform::rotation(M_PI / 2); // home button on the right
    case ui::OrientationLandscapeLeft: return ui::Transform::rotation(3 * M_PI / 2);
    default: return ui::Transform::identity();
    }
}

void AuthorizeView::draw(ui::DrawContext& ctx, const ui::Rect&)
{
    ui::Rect b = bounds();
    ctx.setFillColor(ui::Color::rgba(0.3, 0.3, 0.3, 0.8));
    ctx.fillRect(b);
    // A one-point frame line drawn on the half-point inside its edges.
    ui::Rect line(std::ceil(b.origin.x + 10), std::ceil(b.origin.y + 10) + 1, b.size.width - 20, b.size.height - 21);
    ctx.setStrokeColor(ui::Color::rgba(0.3, 0.3, 0.3, 1));
    ctx.setLineWidth(1);
    // A stroke is centred on its path, so moving it in by half a point makes it fill whole points:
    // for a width of 320 it runs from 10.5 to 309.5 and covers 10 to 310.
    ctx.strokeRect(ui::Rect(line.origin.x + 0.5, line.origin.y + 0.5, line.size.width - 1, line.size.height - 1));
}

void AuthorizeView::showWebView()
{
    ui::Window* window = ui::Application::shared().windows().front();
    modalBackgroundView->setFrame(window->frame());
    modalBackgroundView->addSubview(pointer());
    window->addSubview(modalBackgroundView);

    ui::Transform t = transformForOrientation();
    // The dialog grows from almost nothing to 1.1, shrinks to 0.9 and settles at 1, in 0.2, 0.15
    // and 0.15 seconds. Each step starts from the completion of the one before it.
    setTransform(t.scaled(0.001, 0.001));
    // The completion holds only a weak reference, so a dialog released in the meantime ends the
    // sequence instead of being called.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::animate(0.2, [this, t] { setTransform(t.scaled(1.1, 1.1)); }, [weak](bool) {
        if (auto v = weak.lock())
            static_cast<AuthorizeView*>(v.get())->bounce1AnimationStopped();
    });
}

void AuthorizeView::bounce1AnimationStopped()
{
    // The rotation is read again at each step, so a turn of the device between two steps is picked
    // up.
    ui::Transform t = transformForOrientation();
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::animate(0.15, [this, t] { setTransform(t.scaled(0.9, 0.9)); }, [weak](bool) {
        if (auto v = weak.lock())
            static_cast<AuthorizeView*>(v.get())->bounce2AnimationStopped();
    });
}

void AuthorizeView::bounce2AnimationStopped()
{
    ui::Transform t = transformForOrientation();
    ui::animate(0.15, [this, t] { setTransform(t); });
}

void AuthorizeView::showIndicator()
{
    indicatorView->sizeToFit();
    // The spinner and the web view are both subviews of the dialog, so the centre of one can be
    // used for the other unchanged.
    indicatorView->setCenter(webView->center());
    indicatorView->startAnimating();
}

void AuthorizeView::hideIndicator()
{
    indicatorView->stopAnimating();
}

void AuthorizeView::addObservers()
{
    if (m_observing)
        return;
    m_observing = true;
    fnd::NotificationCenter::defaultCenter().addObserver(this, fnd::kDeviceOrientationDidChange,
                                                         [this](const fnd::Notification&) { deviceOrientationDidChange(); });
}

void AuthorizeView::removeObservers()
{
    // Both hide() and the destructor come here; the flag turns the second call into a no-op.
    if (!m_observing)
        return;
    m_observing = false;
    fnd::NotificationCenter::defaultCenter().removeObserver(this, fnd::kDeviceOrientationDidChange);
}

bool AuthorizeView::shouldRotateToOrientation(ui::InterfaceOrientation o) const
{
    if (o == previousOrientation)
        return false;
    // Any value other than the four real orientations leaves the layout as it is.
    return o == ui::OrientationPortrait || o == ui::OrientationPortraitUpsideDown || isLandscape(o);
}

void AuthorizeView::deviceOrientationDidChange()
{
    ui::InterfaceOrientation o = ui::Application::shared().statusBarOrientation();
    if (!shouldRotateToOrientation(o))
        return;
    ui::AnimationOptions opts;
    opts.curve = ui::AnimationCurve::EaseInOut;
    // Uses the status bar's own duration so that both turn together. sizeToFitOrientation()
    // records the new orientation, so a repeated notification stops at the check above.
    ui::animate(ui::Application::shared().statusBarOrientationAnimationDuration(), opts,
                [this] { sizeToFitOrientation(true); });
}

void AuthorizeView::hide()
{
    if (m_closed)
        return;
    // Set before anything else, so that a nested call returns early and further navigations are
    // refused while the teardown waits.
    m_closed = true;
    removeObservers();
    webView->stopLoading();
    // Not inside the web view's own question: the answer still reaches it.
    std::weak_ptr<ui::View> weak = weak_from_this();
    fnd::RunLoop::main().post([weak] {
        if (auto v = weak.lock())
            static_cast<AuthorizeView*>(v.get())->_hide();
    });
}

void AuthorizeView::_hide()
{
    // Leaving the view tree may drop the last other reference; this one keeps the members valid
    // until the end of the method.
    auto keep = pointer();
    webView->setDelegate(nullptr);
    removeFromSuperview();
    modalBackgroundView->removeFromSuperview();
    delegate.reset();
}

void AuthorizeView::cancel()
{
    // The delegate is copied before closing, since _hide() clears the member. The callback comes
    // after hide(), so the delegate already finds isClosed() true.
    auto d = delegate;
    hide();
    if (d)
        d->authorizeViewDidCancel(*this);
}

bool AuthorizeView::stateMatches(const std::string& url) const
{
    auto state = SocialRequest::getParamValueFromUrl(url, "state");
    // A missing or empty state fails even if the stored one is empty too, so two blanks don't
    // count as a match.
    return state && !state->empty() && *state == authParams.text("state");
}

void AuthorizeView::finishWithCode(const std::string& code)
{
    auto d = delegate;
    hide();
    if (d)
        d->authorizeViewDidRecieveAuthorizationCode(*this, code);
}

void AuthorizeView::finishWithFailure(const fnd::Json& info)
{
    auto d = delegate;
    hide();
    if (d)
        d->authorizeViewDidFailWithErrorInfo(*this, info);
}

bool AuthorizeView::webViewShouldStartLoad(ui::WebView&, const net::HttpRequest& request, ui::WebNavigationType)
{
    if (m_closed)
        return false;
    // navigationAllowed() may finish the sign-in and call the delegate, which may let go of the
    // dialog; this reference holds it until the answer is returned.
    auto keep = pointer();
    return navigationAllowed(request.url);
}

void AuthorizeView::webViewDidFinishLoad(ui::WebView&)
{
    hideIndicator();
}

void AuthorizeView::webViewDidFailLoad(ui::WebView&, const ui::WebError&)
{
    // A failed load only stops the spinner. The dialog stays open and the delegate isn't told, so
    // the viewer leaves with the close button.
    hideIndicator();
}
