/*
 * Supplies the small pieces the personal lists have in common: translated texts, the layout switch
 * by system version, a rewrite of set addresses, the release of alert delegates and the edit
 * buttons. The buttons come back in a struct so that the calling screen can show and hide them;
 * nothing here keeps any state.
 */
#include "MylistsLook.h"

#include "AppUtily.h"
#include "StringManager.h"

namespace mylists {

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

bool fromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

double topButtonY()
{
    return fromSeven() ? 30 : 10;
}

std::string jingxuanAddress(const std::string& setUrl)
{
    std::string out = setUrl;
    // The search resumes behind each replacement, so "em=01&a=1&em=01" becomes "em=02&a=1&em=02".
    // Both texts are five characters long, so later positions do not move.
    for (size_t at = out.find("em=01"); at != std::string::npos; at = out.find("em=01", at + 5))
        out.replace(at, 5, "em=02");
    return out;
}

void forgetAlerts(const ui::AlertViewDelegate* delegate)
{
    // Only the pointer is compared, never followed, so a delegate may call this from its own
    // destructor.
    for (const std::shared_ptr<ui::AlertView>& a : ui::AlertView::visibleAlerts())
        if (a->delegate == delegate)
            a->delegate = nullptr;
}

EditButtons makeEditButtons(ui::View& topBar, double W, std::function<void()> onEdit, std::function<void()> onCancel,
                            std::function<void()> onClear)
{
    const double y = topButtonY();
    const ui::Image editBackground = ui::Image::named("1sousuo-bianji@2x.png");
    EditButtons b;
    // Placed from the right edge, while cancel and clear have fixed positions. At a width of 320
    // it starts at 266, almost where cancel starts (268), so the two must not be shown together.
    b.edit = std::make_shared<ui::Button>(ui::Rect(W - 54, y, 45, 20));
    b.edit->setBackgroundImage(editBackground, ui::StateNormal);
    b.edit->setBackgroundColor(ui::Color::clear());
    b.edit->titleLabel()->setFont(ui::Font::system(15));
    b.edit->setAutoresizingMask(ui::FlexibleTopMargin);
    // The button keeps its action as long as it lives. An action that holds its screen strongly
    // could therefore keep the two alive together.
    b.edit->addTarget(nullptr, [onEdit](ui::Control&) { onEdit(); }, ui::TouchUpInside);
    topBar.addSubview(b.edit);

    b.cancel = std::make_shared<ui::Button>(ui::Rect(268, y, 45, 20));
    b.cancel->setBackgroundImage(editBackground, ui::StateNormal);
    b.cancel->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    b.cancel->titleLabel()->setFont(ui::Font::system(15));
    b.cancel->setHidden(true);
    b.cancel->addTarget(nullptr, [onCancel](ui::Control&) { onCancel(); }, ui::TouchUpInside);
    topBar.addSubview(b.cancel);

    b.clear = std::make_shared<ui::Button>(ui::Rect(228, y, 23, 20));
    const ui::Image clearImage = ui::Image::named("6shoucang-button-delete1@2x.png");
    b.clear->setImage(clearImage, ui::StateNormal);
    b.clear->setImage(clearImage, ui::StateSelected);
    b.clear->setHidden(true);
    b.clear->addTarget(nullptr, [onClear](ui::Control&) { onClear(); }, ui::TouchUpInside);
    topBar.addSubview(b.clear);
    return b;
}

} // namespace mylists
