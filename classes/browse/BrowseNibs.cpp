/*
 * Ties the nib name of each browsing cell class to the static function that builds its views.
 * Nothing is built here, since just the function's address is handed over. Portrait and landscape
 * variants are entered as separate classes under their own names.
 */
#include "BrowseNibs.h"

#include "DianboListCells.h"
#include "DianboListRecomCell.h"
#include "DianboListTJCell.h"
#include "LanmuCell.h"
#include "ZhiboModelCell.h"
#include "ZhiboSubscribeCell.h"

void registerBrowseNibs()
{
    // Name and builder must come from the same class, or a lookup by that name would build another
    // cell.
    ui::Nib::registerBuilder(ZhiboModelCell::kNibName, &ZhiboModelCell::buildNib);
    ui::Nib::registerBuilder(DianboListCell_PORT::kNibName, &DianboListCell_PORT::buildNib);
    ui::Nib::registerBuilder(DianboListCell_LAND::kNibName, &DianboListCell_LAND::buildNib);
    ui::Nib::registerBuilder(DianboListRecomCell_PORT::kNibName, &DianboListRecomCell_PORT::buildNib);
    ui::Nib::registerBuilder(DianboListRecomCell_LAND::kNibName, &DianboListRecomCell_LAND::buildNib);
    ui::Nib::registerBuilder(DianboListTJCell_LAND::kNibName, &DianboListTJCell_LAND::buildNib);
    ui::Nib::registerBuilder(DianboListTJCell_PORT::kNibName, &DianboListTJCell_PORT::buildNib);
    ui::Nib::registerBuilder(ZhiboSubscribeCell::kNibName, &ZhiboSubscribeCell::buildNib);
    ui::Nib::registerBuilder(LanmuCell::kNibName, &LanmuCell::buildNib);
}
