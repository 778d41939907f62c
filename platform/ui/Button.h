#pragma once
// A control with a title, title colour, image and background image per
// state (normal, highlighted, disabled, selected and their combinations).
// A state without its own value shows the selected, highlighted, disabled
// or normal one, in that order. The title label and image view are
// subviews laid out side by side in the content rectangle.
#include <map>
#include <memory>
#include <string>

#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }
    const char* className() const override { return "Button"; }
    ButtonType buttonType() const { return m_type; }

    // The value for a state, falling back as described above; "" / clear /
    // null when none applies. The disabled title reads back what was set
    // for it even while the button is enabled.
    void setTitle(const std::string& title, unsigned state = StateNormal);
    std::string title(unsigned state = StateNormal) const;
    void setTitleColor(const Color& color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setImage(const Image& image, unsigned state = StateNormal);
    Image image(unsigned state = StateNormal) const;
    void setBackgroundImage(const Image& image, unsigned state = StateNormal);
    Image backgroundImage(unsigned state = StateNormal) const;
    // Whether a value was set for exactly this state.
    bool hasTitle(unsigned state) const { return m_titles.count(state) > 0; }

    std::string currentTitle() const { return title(state()); }
    Color currentTitleColor() const { return titleColor(state()); }
    Image currentImage() const { return image(state()); }
    Image currentBackgroundImage() const { return backgroundImage(state()); }

    Label* titleLabel() const { return m_titleLabel.get(); }
    ImageView* imageView() const { return m_imageView.get(); }

    const EdgeInsets& contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets& i);
    const EdgeInsets& titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets& i);
    const EdgeInsets& imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets& i);
    // Recorded (a glow under the finger).
    bool showsTouchWhenHighlighted = false;
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;

    // Loads a remote image for a state (placeholder meanwhile); a new call
    // drops the previous load.
    void setImageUrl(const std::string& url, const Image& placeholder, unsigned state = StateNormal,
                     ImageLoadCompletion done = nullptr);
    void setBackgroundImageUrl(const std::string& url, const Image& placeholder, unsigned state = StateNormal,
                               ImageLoadCompletion done = nullptr);

    // Where the title and image go (for the current state).
    Rect titleRect() const;
    Rect imageRect() const;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(DrawContext& ctx, const Rect& rect) override;

protected:
    void stateDidChange() override;

private:
    void updateContent();
    template <class T>
    static T pick(const std::map<unsigned, T>& m, unsigned state, T none);
    void loadInto(RemoteImage& remote, std::map<unsigned, Image>& target, const std::string& url,
                  const Image& placeholder, unsigned state, ImageLoadCompletion done);

    ButtonType m_type;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, Image> m_images;
    std::map<unsigned, Image> m_backgrounds;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    RemoteImage m_remoteImage;
    RemoteImage m_remoteBackground;
};

} // namespace ui
