// The interface file "RegisterSMSViewController": three lines of what the
// registration by text message does, the send button, and six lines of
// hints.
#include "AccountLook.h"
#include "RegisterSMSViewController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

// Builds the views without any texts; languageChanged supplies them once the members are filled.
// An owner of another class gets no members set.
void RegisterSMSViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        ui::Rect screen = ui::Screen::main().bounds();
        auto* o = dynamic_cast<RegisterSMSViewController*>(owner);
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, screen.width(), screen.height()));
        std::shared_ptr<ui::Label> info[3], hints[6];
        for (int i = 0; i < 3; i++) {
            // The lines start at y 16, 42 and 68, so the last ends at 92, 12 points above the send
            // button.
            info[i] = label(ui::Rect(20, 16 + 26 * i, 280, 24), ui::Font::system(15), ui::Color::lightGray());
            rootView->addSubview(info[i]);
        }
        auto send = wideButton(ui::Rect(20, 104, 280, 40));
        rootView->addSubview(send);
        for (int i = 0; i < 6; i++) {
            // The hints start at y 160 and step by 24, so the sixth covers 280 to 302. The first
            // is one size larger and serves as their heading.
            hints[i] = label(ui::Rect(20, 160 + 24 * i, 280, 22), ui::Font::system(i == 0 ? 14 : 13), ui::Color::lightGray());
            hints[i]->setNumberOfLines(0);
            rootView->addSubview(hints[i]);
        }
        view->addSubview(rootView);
        if (o) {
            o->setView(view);
            o->rootView = rootView;
            o->sendSMSBtn = send;
            o->imformationLabel1 = info[0];
            o->imformationLabel2 = info[1];
            o->imformationLabel3 = info[2];
            // The index is kept as built, because languageChanged gives hintLabel[0] a different
            // text from the five that follow.
            for (int i = 0; i < 6; i++)
                o->hintLabel[i] = hints[i];
        }
        wire(*send, o, &RegisterSMSViewController::sendBtnClicked);
        return ui::NibObjects{view};
    });
}
