// The interface file "ShareViewController": the dimmed background and the
// category bar at the bottom (five targets in two rows and a cancel
// button), and the editor face (title bar with its cancel, background, the
// text editor with its counter and send button, a tap area that closes the
// keyboard), and a hidden image view that receives the preview picture.
// The send and cancel captions are string keys given as disabled titles.
#include "AccountLook.h"
#include "ShareViewController.h"
#include "ui/ImageView.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

using ShareAction = void (ShareViewController::*)(ui::Control*);

// A target of the category bar: its icon over its name.
std::shared_ptr<ui::Button> shareTarget(ui::View& bar, double x, double y, const char* image, const char* name)
{
    // The label is 20 points wider than the icon and starts 10 to its left, so both share a
    // centre: at x = 30 the icon spans 30 to 90 and the label 20 to 100, centred on 60. The name
    // starts 2 points below the icon, and the whole target is 80 points high.
    auto b = std::make_shared<ui::Button>(ui::Rect(x, y, 60, 60));
    b->setImage(ui::Image::named(image));
    bar.addSubview(b);
    auto l = account::label(ui::Rect(x - 10, y + 62, 80, 18), ui::Font::system(12), ui::Color::lightGray());
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setText(name);
    bar.addSubview(l);
    return b;
}

} // namespace

void ShareViewController::registerNib()
{
    // Only stores the builder under the sheet's name. Each run of the builder makes a fresh set of
    // views, so sheets share none; it captures nothing and reaches the sheet solely through owner.
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        ui::Rect screen = ui::Screen::main().bounds();
        // Gives null for an owner of another type, in which case the outlets further down are
        // skipped.
        auto* o = dynamic_cast<ShareViewController*>(owner);
        auto wireTo = [o](ui::Button& b, ShareAction a) { account::wire(b, o, a); };
        // Subviews added later lie on top, so the order below matters: dimmed background, editor
        // face, category bar. The root is clear so that what lies under the sheet shows through.
        auto view = std::make_shared<ui::View>(screen);
        view->setBackgroundColor(ui::Color::clear());

        auto bg = std::make_shared<ui::View>(screen);
        bg->setBackgroundColor(ui::Color::black());
        // The transparency sits on a view of its own; set on the root, it would fade the editor
        // and the bar as well.
        bg->setAlpha(0.6);
        view->addSubview(bg);

        // The editor face.
        auto bgImg = std::make_shared<ui::ImageView>(ui::Rect(0, 44, screen.width(), screen.height()));
        bgImg->setBackgroundColor(ui::Color::rgb255(0x20, 0x22, 0x26));
        view->addSubview(bgImg);
        // Added before the container, so it catches taps around the editor while taps on the text
        // or the send button reach those controls.
        auto closeKey = clearButton(ui::Rect(0, 44, screen.width(), screen.height() - 44));
        view->addSubview(closeKey);
        // The height is the sum of its rows: text from 0 to 168, counter from 168 to 188, a gap of
        // 8, then the send button from 196 to 236.
        auto container = std::make_shared<ui::View>(ui::Rect(10, 56, 300, 236));
        container->setBackgroundColor(ui::Color::rgb255(0x30, 0x33, 0x38));
        container->layer().setCornerRadius(4);
        auto text = std::make_shared<ui::TextView>(ui::Rect(0, 0, 300, 168));
        text->setBackgroundColor(ui::Color::clear());
        text->font = ui::Font::system(15);
        container->addSubview(text);
        auto counter = label(ui::Rect(200, 168, 92, 20), ui::Font::system(14), ui::Color::whiteColor());
        counter->setTextAlignment(ui::TextAlignment::Right);
        container->addSubview(counter);
        auto ok = wideButton(ui::Rect(0, 196, 300, 40));
        // Only a key, not a caption: viewDidLoad reads it back from the disabled state and sets
        // the translated text as the normal title.
        ok->setTitle("share_send", ui::StateDisabled);
        container->addSubview(ok);
        view->addSubview(container);
        auto title = std::make_shared<ui::View>(ui::Rect(0, 0, screen.width(), 64));
        title->setBackgroundColor(ui::Color::rgb255(0x00, 0x9c, 0xe5));
        auto titleText = label(ui::Rect(80, 20, screen.width() - 160, 44), ui::Font::boldSystem(18), ui::Color::whiteColor());
        titleText->setTextAlignment(ui::TextAlignment::Center);
        title->addSubview(titleText);
        view->addSubview(title);
        // The origin is provisional, as viewDidLoad moves the button to the right edge. It is a
        // child of the root and not of the title bar, so that position is in the sheet's
        // coordinates, and it is added after the bar to lie over it.
        auto cancel = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, 30));
        cancel->setTitleColor(ui::Color::whiteColor());
        cancel->titleLabel()->setFont(ui::Font::system(16));
        cancel->setTitle("share_cancel", ui::StateDisabled);
        view->addSubview(cancel);

        // The category bar.
        const double barHeight = 228;
        // The height follows from the rows: the second starts at 104 and its names end at 104 + 62
        // + 18 = 184, just where the 44-point cancel button begins, since 228 - 44 = 184. setModel
        // later moves the bar to the bottom of the view as actually shown.
        auto bar = std::make_shared<ui::View>(ui::Rect(0, screen.height() - barHeight, screen.width(), barHeight));
        bar->setBackgroundColor(ui::Color::rgb255(0xf2, 0xf2, 0xf2));
        // The columns are 100 points apart, which leaves 20 between neighbouring 80-point labels;
        // the third column's label ends at 300.
        auto sina = shareTarget(*bar, 30, 16, "share-sina.png", "新浪微博");
        auto weixin = shareTarget(*bar, 130, 16, "share-weixin.png", "微信");
        auto pengyou = shareTarget(*bar, 230, 16, "share-pengyou.png", "朋友圈");
        auto tencent = shareTarget(*bar, 30, 104, "share-tencent.png", "腾讯微博");
        auto qzone = shareTarget(*bar, 130, 104, "share-qzone.png", "QQ空间");
        auto categoryCancel = std::make_shared<ui::Button>(ui::Rect(0, barHeight - 44, screen.width(), 44));
        categoryCancel->setBackgroundColor(ui::Color::whiteColor());
        categoryCancel->setTitleColor(ui::Color::darkGray());
        // Stands only until viewDidLoad replaces it with the translated text.
        categoryCancel->setTitle("取消");
        bar->addSubview(categoryCancel);
        view->addSubview(bar);

        // Stays hidden and serves only as a loader: setModel gives it the address and previewImage
        // takes the finished picture from it.
        auto tmp = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 1, 1));
        tmp->setHidden(true);
        view->addSubview(tmp);

        if (o) {
            // The sheet shares ownership of these views with the view tree. They have to be set
            // here, as viewDidLoad uses them without testing for null.
            o->setView(view);
            o->categoryBGView = bg;
            o->categoryView = bar;
            o->sinaBtn = sina;
            o->weixinBtn = weixin;
            o->pengyouBtn = pengyou;
            o->tencentBtn = tencent;
            o->qzoneBtn = qzone;
            o->categoryCancelBtn = categoryCancel;
            o->titleView = title;
            o->titleLabel = titleText;
            o->bgImgView = bgImg;
            o->containerView = container;
            o->contentTextView = text;
            o->cntPromptLabel = counter;
            o->closeKeyBtn = closeKey;
            o->cancelBtn = cancel;
            o->okBtn = ok;
            o->tmpImageView = tmp;
        }
        wireTo(*sina, &ShareViewController::sinaBtnClicked);
        wireTo(*weixin, &ShareViewController::weixinBtnClicked);
        wireTo(*pengyou, &ShareViewController::pengyouBtnClicked);
        wireTo(*tencent, &ShareViewController::tencentBtnClicked);
        wireTo(*qzone, &ShareViewController::qzoneBtnClicked);
        wireTo(*categoryCancel, &ShareViewController::shareCategoryCancelBtnClicked);
        wireTo(*cancel, &ShareViewController::cancelBtnClicked);
        wireTo(*ok, &ShareViewController::okBtnClicked);
        wireTo(*closeKey, &ShareViewController::closeKeyB);
        return ui::NibObjects{view};
    });
}
