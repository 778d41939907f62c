/*
 * Shows a title, image and background chosen by the control's state. Each kind of content sits in
 * a map keyed by state bits; pick resolves the current state against it, and updateContent copies
 * the title, its colour and the image into the subviews. Content setters and state changes go
 * through updateContent, while placeContent works out the positions at layout time. Images can
 * also come from a URL, in which case loadInto fills the same maps when the load reports back.
 */
#include "ui/Button.h"

#include <algorithm>

#include "ui/DrawContext.h"

namespace ui {

Button::Button(ButtonType type) : Button(Rect(), type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), m_type(type)
{
    setOpaque(false);
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(Font::buttonDefault());
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    m_imageView = std::make_shared<ImageView>();
    m_imageView->setContentMode(ContentMode::ScaleToFill);
    if (type != ButtonType::Custom)
        m_titleColors[StateNormal] = Color::rgba(0, 122 / 255.0, 1);
    else
        m_titleColors[StateNormal] = Color::whiteColor();
    if (type == ButtonType::System)
        m_titleColors[StateDisabled] = Color::white(0.56);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    updateContent();
}

// Tries the exact state first, then its bits in the order selected, highlighted, disabled, then
// normal; none is returned when even normal has no entry. With entries for highlighted and normal,
// a button both selected and highlighted gets the highlighted one.
template <class T>
T Button::pick(const std::map<unsigned, T>& m, unsigned state, T none)
{
    auto find = [&](unsigned s, T* out) {
        auto it = m.find(s);
        if (it == m.end())
            return false;
        *out = it->second;
        return true;
    };
    T v = none;
    if (find(state, &v))
        return v;
    if ((state & StateSelected) && find(StateSelected, &v))
        return v;
    if ((state & StateHighlighted) && find(StateHighlighted, &v))
        return v;
    if ((state & StateDisabled) && find(StateDisabled, &v))
        return v;
    find(StateNormal, &v);
    return v;
}

// An empty title is stored as an entry too: set for StateSelected, it hides the label in that
// state instead of falling back to the normal title.
void Button::setTitle(const std::string& t, unsigned s)
{
    if (auto it = m_titles.find(s); it != m_titles.end() && it->second == t)
        return;
    setNeedsDisplay();
    m_titles[s] = t;
    updateContent();
}

std::string Button::title(unsigned s) const
{
    return pick<std::string>(m_titles, s, "");
}

void Button::setTitleColor(const Color& c, unsigned s)
{
    if (auto it = m_titleColors.find(s); it != m_titleColors.end() && it->second == c)
        return;
    setNeedsDisplay();
    m_titleColors[s] = c;
    updateContent();
}

Color Button::titleColor(unsigned s) const
{
    return pick<Color>(m_titleColors, s, Color::clear());
}

void Button::setImage(const Image& i, unsigned s)
{
    setNeedsDisplay();
    // A load still running for the normal image could otherwise replace the one just set when it
    // finishes.
    if (s == StateNormal)
        m_remoteImage.cancel();
    m_images[s] = i;
    updateContent();
}

Image Button::image(unsigned s) const
{
    return pick<Image>(m_images, s, Image());
}

void Button::setBackgroundImage(const Image& i, unsigned s)
{
    setNeedsDisplay();
    if (s == StateNormal)
        m_remoteBackground.cancel();
    m_backgrounds[s] = i;
    updateContent();
}

Image Button::backgroundImage(unsigned s) const
{
    return pick<Image>(m_backgrounds, s, Image());
}

void Button::setContentEdgeInsets(const EdgeInsets& i)
{
    setNeedsDisplay();
    m_contentInsets = i;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& i)
{
    setNeedsDisplay();
    m_titleInsets = i;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& i)
{
    setNeedsDisplay();
    m_imageInsets = i;
    setNeedsLayout();
}

void Button::stateDidChange()
{
    updateContent();
}

void Button::updateContent()
{
    std::string t = currentTitle();
    m_titleLabel->setText(t);
    m_titleLabel->setTextColor(currentTitleColor());
    m_titleLabel->setHidden(t.empty());
    Image img = currentImage();
    m_imageView->setImage(img);
    m_imageView->setHidden(img.isNull());
    setNeedsLayout();
    setNeedsDisplay();
}

namespace {
// Insets may be negative: left 10 with right -10 moves the rect 10 to the right at the same width.
Rect shift(const Rect& r, const EdgeInsets& i)
{
    return Rect(r.x() + i.left, r.y() + i.top, r.width() - i.left - i.right, r.height() - i.top - i.bottom);
}
} // namespace

// Image then title, side by side, placed by the content alignment.
static void placeContent(const Button& b, Rect* imageOut, Rect* titleOut)
{
    Rect content = b.bounds().inset(b.contentEdgeInsets());
    Size is = b.currentImage().size();
    // The image takes its width first and the title gets what remains: with 100 of content, a 30
    // wide image leaves at most 70 for a 90 wide title. The inner max stops negative sizes when
    // the insets exceed the bounds.
    is.width = std::min(is.width, std::max(0.0, content.width()));
    is.height = std::min(is.height, std::max(0.0, content.height()));
    std::string t = b.currentTitle();
    Size ts = t.empty() ? Size() : TextMetrics::size(t, b.titleLabel()->font());
    ts.width = std::min(ts.width, std::max(0.0, content.width() - is.width));
    double total = is.width + ts.width;
    // Image and title are centred as one: 20 + 40 in a content width of 100 starts at 20, with the
    // title at 40.
    double x = content.midX() - total / 2;
    switch (b.contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left: x = content.x(); break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    default: break;
    }
    auto yFor = [&](double h) {
        switch (b.contentVerticalAlignment()) {
        case ContentVerticalAlignment::Top: return content.y();
        case ContentVerticalAlignment::Bottom: return content.maxY() - h;
        default: return content.midY() - h / 2;
        }
    };
    *imageOut = shift(Rect(x, yFor(is.height), is.width, is.height), b.imageEdgeInsets());
    *titleOut = shift(Rect(x + is.width, yFor(ts.height), ts.width, ts.height), b.titleEdgeInsets());
}

Rect Button::titleRect() const
{
    Rect i, t;
    placeContent(*this, &i, &t);
    return t;
}

Rect Button::imageRect() const
{
    Rect i, t;
    placeContent(*this, &i, &t);
    return i;
}

void Button::layoutSubviews()
{
    Rect i, t;
    placeContent(*this, &i, &t);
    m_imageView->setFrame(i);
    m_titleLabel->setFrame(t);
}

// Title and image insets are not counted, and the background sets a minimum. A 20 x 20 image, a 50
// x 18 title and content insets of 5 need 80 x 30; with a 100 x 25 background the answer is 100 x
// 30.
Size Button::sizeThatFits(Size) const
{
    Size is = currentImage().size();
    std::string t = currentTitle();
    Size ts = t.empty() ? Size() : TextMetrics::size(t, m_titleLabel->font());
    Size s(is.width + ts.width + m_contentInsets.left + m_contentInsets.right,
           std::max(is.height, ts.height) + m_contentInsets.top + m_contentInsets.bottom);
    Size bg = currentBackgroundImage().size();
    return Size(std::max(s.width, bg.width), std::max(s.height, bg.height));
}

void Button::draw(DrawContext& ctx, const Rect&)
{
    Image bg = currentBackgroundImage();
    if (!bg.isNull())
        ctx.drawImage(bg, bounds(), ContentMode::ScaleToFill);
}

void Button::loadInto(RemoteImage& remote, std::map<unsigned, Image>& target, const std::string& url,
                      const Image& placeholder, unsigned s, ImageLoadCompletion done)
{
    // The placeholder goes in before the start, so it cannot overwrite a result delivered during
    // start. The map is written directly because the image setters would cancel this very load for
    // the normal state.
    target[s] = placeholder;
    updateContent();
    // target is one of this button's own maps, so the captured reference lives as long as this.
    // When a null image comes back the placeholder stays, and done is called either way.
    remote.start(url, ImageLoadOptions(), [this, &target, s, done](const Image& img, const std::string& error, bool c) {
        if (!img.isNull()) {
            target[s] = img;
            updateContent();
        }
        if (done)
            done(img, error, c);
    });
}

void Button::setImageUrl(const std::string& url, const Image& placeholder, unsigned s, ImageLoadCompletion done)
{
    loadInto(m_remoteImage, m_images, url, placeholder, s, std::move(done));
}

void Button::setBackgroundImageUrl(const std::string& url, const Image& placeholder, unsigned s,
                                   ImageLoadCompletion done)
{
    loadInto(m_remoteBackground, m_backgrounds, url, placeholder, s, std::move(done));
}

} // namespace ui
