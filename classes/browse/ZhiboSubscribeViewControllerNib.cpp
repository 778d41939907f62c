// The interface file "ZhiboSubscribeViewController": the body under the top
// bar with the scroll view of the three sections (a panel holding the
// section's table, and the section's head with its title and hint) and the
// empty view. The tables answer to the screen.
#include "BrowseLook.h"
#include "ZhiboSubscribeViewController.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

// Builds the reminders screen's view tree in code and connects it to the screen that owns it.
// build() makes the body and its scroll view, then the hidden empty view, then a panel with a
// table and a head for each section, and hands the results to the owner at the end. The owner
// keeps weak pointers to the inner views, so these live as long as the tree does. registerNib()
// enters build() under kNibName and has to run before a screen is loaded by that name.
struct ZhiboSubscribeViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        using browse::hexColor;
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, W, screen.height() - 48));
        auto container = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, screen.height() - 48));
        container->alwaysBounceVertical = true;
        rootView->addSubview(container);

        auto emptyView = std::make_shared<ui::View>(ui::Rect(0, 0, W, screen.height() - 48));
        auto emptyLabel = browse::makeLabel(ui::Rect(0, 150, W, 30), ui::Font::system(17), hexColor("#868686"));
        emptyLabel->setTextAlignment(ui::TextAlignment::Center);
        emptyView->addSubview(emptyLabel);
        emptyView->setHidden(true);
        rootView->addSubview(emptyView);
        view->addSubview(rootView);

        // Null when the owner is of another type or missing: the tree is still built and returned,
        // but the tables get no data source and no pointers are stored.
        auto* screenOwner = dynamic_cast<ZhiboSubscribeViewController*>(owner);
        ZhiboSubscribeViewController::SectionViews sections[ZhiboSubscribeViewController::kSectionCount];
        std::vector<ui::ViewPtr> heads;
        for (int s = 0; s < ZhiboSubscribeViewController::kSectionCount; s++) {
            auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 52));
            panel->setBackgroundColor(hexColor("#181818"));
            panel->setHidden(true);
            // Starts with no height right below the 52 points left for the head; the height has to
            // be set once the number of rows is known.
            auto table = std::make_shared<ui::TableView>(ui::Rect(10, 52, 310, 0));
            table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
            table->setBackgroundColor(ui::Color::clear());
            // The outer scroll view does the scrolling, so a table must be given the full height
            // of its rows or the lower ones can't be reached.
            table->setScrollEnabled(false);
            table->rowHeight = ZhiboSubscribeViewController::kRowHeight;
            if (screenOwner) {
                table->setDataSource(screenOwner);
                table->setDelegate(screenOwner);
            }
            panel->addSubview(table);
            container->addSubview(panel);

            // A sibling of the panel, not its child: at y 14 it overlaps the panel's opaque
            // background, which would cover it if the panel were added later. Hence the separate
            // list of heads.
            auto head = std::make_shared<ui::View>(ui::Rect(5, 14, 67, 52));
            head->setHidden(true);
            auto title = browse::makeLabel(ui::Rect(0, 0, 67, 25), ui::Font::boldSystem(15), ui::Color::whiteColor());
            title->setBackgroundColor(hexColor("#009ce5"));
            title->setTextAlignment(ui::TextAlignment::Center);
            auto hint = browse::makeLabel(ui::Rect(75, 3, 230, 20), ui::Font::system(12), ui::Color::lightGray());
            head->addSubview(title);
            head->addSubview(hint);
            heads.push_back(head);
            // The order must follow the fields of SectionViews. Panel and head share a type, as do
            // title and hint, so swapping them would still compile.
            sections[s] = {panel, head, title, hint, table};
        }
        // The heads stand above every panel.
        for (const ui::ViewPtr& head : heads)
            container->addSubview(head);

        if (screenOwner) {
            screenOwner->setView(view);
            screenOwner->m_rootView = rootView;
            screenOwner->m_containerView = container;
            screenOwner->m_emptyView = emptyView;
            screenOwner->m_emptyLabel = emptyLabel;
            for (int s = 0; s < ZhiboSubscribeViewController::kSectionCount; s++)
                screenOwner->m_sections[s] = sections[s];
        }
        return ui::NibObjects{view};
    }
};

void ZhiboSubscribeViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &ZhiboSubscribeViewControllerNib::build);
}
