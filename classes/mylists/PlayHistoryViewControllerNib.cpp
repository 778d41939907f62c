// The interface file "PlayHistoryViewController": the body under the top
// bar holding the table (sections of the live channels and of the videos)
// and the empty view; and the row cell's file "PlayHistoryCell".
#include "BrowseLook.h"
#include "PlayHistoryCell.h"
#include "PlayHistoryViewController.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

// Builds the history screen's view tree in code and registers it, with the row cell's builder,
// under the names the nib loader looks up. The tree is assembled first and then handed to the
// owner, which becomes the table's data source and delegate.
struct PlayHistoryViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        const double W = screen.width(), H = screen.height();
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, W, H - 60));
        // Measured inside rootView: with H = 480, rootView is 420 high and the table runs from 8
        // to 413, leaving 7 points below it.
        auto table = std::make_shared<ui::TableView>(ui::Rect(0, 8, W, H - 75));
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setBackgroundColor(ui::Color::clear());
        table->rowHeight = PlayHistoryViewController::kRowHeight;
        rootView->addSubview(table);

        auto emptyView = std::make_shared<ui::View>(ui::Rect(0, 0, W, H - 60));
        auto emptyLabel =
            browse::makeLabel(ui::Rect(0, 150, W, 30), ui::Font::system(17), browse::hexColor("#868686"));
        emptyLabel->setTextAlignment(ui::TextAlignment::Center);
        emptyView->addSubview(emptyLabel);
        // Added after the table, so it lies over the rows whenever it is shown.
        rootView->addSubview(emptyView);
        view->addSubview(rootView);

        // With a null or different owner the tree is still returned, but the table has no data
        // source.
        if (auto* screenOwner = dynamic_cast<PlayHistoryViewController*>(owner)) {
            table->setDataSource(screenOwner);
            table->setDelegate(screenOwner);
            screenOwner->setView(view);
            // These fields are weak; the view tree set just above keeps the views alive.
            screenOwner->m_rootView = rootView;
            screenOwner->m_dataTableView = table;
            screenOwner->m_emptyView = emptyView;
            screenOwner->m_emptyLabel = emptyLabel;
        }
        return ui::NibObjects{view};
    }
};

void PlayHistoryViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &PlayHistoryViewControllerNib::build);
    ui::Nib::registerBuilder(PlayHistoryCell::kNibName, &PlayHistoryCell::buildNib);
}
