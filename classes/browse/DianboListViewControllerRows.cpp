// How the home table and the list table draw: sections, headers, row
// heights from the titles' measured heights, the cells and the scroll
// callbacks that concern drawing.
#include <algorithm>
#include <cmath>

#include "BrowseLook.h"
#include "DianboListCells.h"
#include "DianboListRecomCell.h"
#include "DianboListTJCell.h"
#include "DianboListViewController.h"
#include "DianboRowHeights.h"
#include "foundation/ListItems.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextMetrics.h"

namespace {

constexpr const char* kBannerCellId = "tjtableview_banner";
// A title taller than this gets the row's capped height.
constexpr double kTitleCap = 44;

// Two items share a row and an odd last one gets its own: 5 items make 3 rows, 0 make none.
int pairRows(size_t n)
{
    return (int)((n + 1) / 2);
}

// Type 2 is the portrait layout. A type that is neither gets rows of height 0 and an empty cell.
bool isLandscapeSection(int type)
{
    return type == 1 || type == 3 || type == 4 || type == 6;
}

// Stands in when no real cell can be made, so that cellForRow returns a cell in every case.
std::shared_ptr<ui::TableViewCell> emptyCell()
{
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->setBackgroundColor(ui::Color::clear());
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

} // namespace

// The full height with no cap, used for the big item; the paired rows go through pairRowHeight
// instead.
double DianboListViewController::titleHeight(const std::string& title, double width)
{
    if (title.empty())
        return 0;
    return ui::TextMetrics::size(title, ui::Font::system(18), ui::Size(width, ui::kInfinity)).height;
}

// The taller title decides, so both halves of a row fit. With base 100, titles of 21 and 43 points
// give 143; a title of three lines counts as 44 and gives 144. Two empty titles leave just the
// base.
double DianboListViewController::pairRowHeight(const std::string& left, const std::string& right, double width,
                                               double base)
{
    // Exact up to the cap; most titles are not laid out (a page may bring
    // thousands of rows, each measured on arrival).
    double m = std::max(dianbo_rows::flooredTitleHeight(left, width, kTitleCap),
                        dianbo_rows::flooredTitleHeight(right, width, kTitleCap));
    return base + (m > kTitleCap ? kTitleCap : m);
}

// With curShowType 0 the big item is section 0 and the items are section 1. Otherwise the items
// are the only section. numberOfSections and numberOfRows follow the same layout and must change
// together with this.
bool DianboListViewController::isListItemSection(int section) const
{
    return curShowType == 0 ? section == 1 : section == 0;
}

int DianboListViewController::numberOfSections(ui::TableView& table)
{
    if (&table == tjTableView())
        return (int)allTjDataArr.size();
    return curShowType == 0 ? 2 : 1;
}

int DianboListViewController::numberOfRows(ui::TableView& table, int section)
{
    if (&table == tjTableView()) {
        // The banner is one row however many entries it shows.
        if (section == 0)
            return 1;
        size_t n = fnd::itemAt(allTjDataArr, section).size();
        // A home section without items still keeps one row under its header.
        return n == 0 ? 1 : pairRows(n);
    }
    if (curShowType == 0 && section == 0)
        return recomModel ? 1 : 0;
    return pairRows(dataArray.size());
}

double DianboListViewController::heightForHeader(ui::TableView& table, int section)
{
    // The condition must match the one in viewForHeader: a height without a view would leave a
    // gap, and a view without a height would have no room.
    return &table == tjTableView() && section >= 1 ? kSectionHeaderHeight : 0;
}

ui::ViewPtr DianboListViewController::viewForHeader(ui::TableView& table, int section)
{
    if (&table != tjTableView() || section < 1)
        return nullptr;
    double W = table.frame().width();
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, W, kSectionHeaderHeight));
    header->setBackgroundColor(browse::hexColor("#1e1e1e"));
    auto marker = std::make_shared<ui::ImageView>(ui::Rect(2, 5, 2, 20));
    marker->setImage(ui::Image::named("lanmu－xiahuaxian.png"));
    header->addSubview(marker);
    auto title = browse::makeLabel(ui::Rect(6, 5, 100, 20), ui::Font::system(18), ui::Color::whiteColor());
    // allTJItemListDataArr has no entry for the banner, so table section 1 is its entry 0. The row
    // height and cell code shift by one in the same way, while allTjDataArr is indexed by the
    // section itself.
    title->setText(fnd::itemAt(allTJItemListDataArr, section - 1)->title);
    header->addSubview(title);
    // The first header follows the banner directly and has no dividing line; the line starts with
    // section 2.
    if (section >= 2) {
        auto line = std::make_shared<ui::View>(ui::Rect(0, 0, W, 1));
        line->setBackgroundColor(browse::hexColor("#393939"));
        header->addSubview(line);
    }
    return header;
}

double DianboListViewController::heightForRow(ui::TableView& table, const ui::IndexPath& ip)
{
    if (&table == tjTableView()) {
        if (ip.section == 0)
            return kBannerRowHeight;
        const std::vector<DianboListTJModelPtr>& items = fnd::itemAt(allTjDataArr, ip.section);
        // Row r shows items 2r and 2r + 1, so row 1 holds items 2 and 3. With an odd count the
        // last right index is past the end, and the empty item that itemAt gives adds no height.
        std::string left = fnd::itemAt(items, 2 * ip.row)->title;
        std::string right = fnd::itemAt(items, 2 * ip.row + 1)->title;
        int type = fnd::itemAt(allTJItemListDataArr, ip.section - 1)->type;
        if (isLandscapeSection(type))
            return pairRowHeight(left, right, 150, 100);
        if (type == 2)
            return pairRowHeight(left, right, 147, 189);
        return 0;
    }
    // The big item's row grows with its whole title: in mode 0 a title 22 points high gives 198 +
    // 22 + 5 = 225. A mode other than 0 or 1 hides the row.
    if (!isListItemSection(ip.section)) {
        if (!recomModel)
            return 0;
        int mode = _model ? _model->showMode : 0;
        double h = titleHeight(recomModel->title, 310);
        return mode == 0 ? 198 + h + 5 : mode == 1 ? 182 + h + 5 : 0;
    }
    return listItemRowHeight(ip.row);
}

// Heights are kept in cellLineDict under the row number alone. Code that replaces or reorders the
// items, or changes the tab's mode, must therefore clear the dictionary, or rows keep the heights
// of the former titles. With 5 items, rows 0 and 1 are stored and row 2 is measured on each call.
double DianboListViewController::listItemRowHeight(int row)
{
    std::string key = std::to_string(row);
    auto it = cellLineDict.find(key);
    // A stored value below 1 counts as missing and is worked out again.
    if (it != cellLineDict.end() && it->second >= 1)
        return it->second;
    int mode = _model ? _model->showMode : 0;
    std::string left = fnd::itemAt(dataArray, 2 * row)->title;
    std::string right = fnd::itemAt(dataArray, 2 * row + 1)->title;
    double height = mode == 0 ? pairRowHeight(left, right, 150, 104) : mode == 1 ? pairRowHeight(left, right, 147, 189) : 0;
    // A last row with one item may get its right half from the next page.
    if (2 * row + 1 < (int)dataArray.size())
        cellLineDict[key] = height;
    return height;
}

template <class Cell>
std::shared_ptr<Cell> DianboListViewController::makeCell(ui::TableView& table, const char* nibName,
                                                         void (DianboListViewController::*method)(ui::Control*))
{
    // A reused cell already has its targets and is returned as it is; adding them again on each
    // reuse would pile up handlers on the same button. The nib name doubles as the reuse
    // identifier, so the cell in the interface file must carry the same one.
    if (auto cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(nibName)))
        return cell;
    auto cell = ui::Nib::firstOfClass<Cell>(nibName, this);
    if (!cell)
        return nullptr;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The big item's cell has one button and the others have two. The test is made at compile time
    // because the branch not taken names members that the given class lacks.
    if constexpr (std::is_base_of_v<DianboListRecomCell, Cell>) {
        cell->bgBtn->addTarget(this, action(method), ui::TouchUpInside);
        // An exclusive touch keeps two fingers from pressing two items at once.
        cell->bgBtn->setExclusiveTouch(true);
    } else {
        for (ui::Button* b : {cell->bgBtn1.get(), cell->bgBtn2.get()}) {
            b->addTarget(this, action(method), ui::TouchUpInside);
            b->setExclusiveTouch(true);
        }
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> DianboListViewController::cellForRow(ui::TableView& table,
                                                                        const ui::IndexPath& ip)
{
    // Either helper may return null, for an unknown section type or a cell that could not be
    // loaded; the table still gets an empty cell then.
    std::shared_ptr<ui::TableViewCell> cell = &table == tjTableView() ? homeCell(table, ip) : listCell(table, ip);
    return cell ? cell : emptyCell();
}

std::shared_ptr<ui::TableViewCell> DianboListViewController::homeCell(ui::TableView& table, const ui::IndexPath& ip)
{
    if (ip.section == 0) {
        std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kBannerCellId);
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kBannerCellId);
            cell->setBackgroundColor(ui::Color::clear());
            cell->contentView()->setBackgroundColor(ui::Color::clear());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
        // The banner is built anew each time this row is asked for. The one left in a reused cell
        // has to go first, or banners would stack up in the cell and the tag lookup could find an
        // old one.
        if (auto* old = dynamic_cast<ZhuantiBanner*>(cell->viewWithTag(kBannerViewTag))) {
            old->destroy();
            old->removeFromSuperview();
        }
        const std::vector<DianboListTJModelPtr>& items = fnd::itemAt(allTjDataArr, 0);
        std::vector<std::string> images;
        fnd::Json captions = fnd::Json::array();
        // Pictures and captions are gathered in the order of section 0, without skipping an item.
        // A touched page comes back as an index into that same list, so a gap here would open the
        // wrong entry.
        for (const auto& item : items) {
            images.push_back(item->imgUrl);
            captions.push(fnd::Json::object().set("title", item->title));
        }
        std::shared_ptr<ZhuantiBanner> banner = ZhuantiBanner::make(ui::Rect(0, 0, 320, kBannerRowHeight));
        banner->initBillBordWithImageUrl(images, {}, {}, 2, true, 5.0, captions, 0);
        banner->setPageControlHide(false);
        banner->setDelegate(std::static_pointer_cast<SpecialBannerDelegate>(self()));
        // The tag is how the next call finds this banner in the reused cell.
        banner->setTag(kBannerViewTag);
        cell->addSubview(banner);
        return cell;
    }
    int type = fnd::itemAt(allTJItemListDataArr, ip.section - 1)->type;
    std::shared_ptr<DianboListTJCell> cell;
    if (isLandscapeSection(type))
        cell = makeCell<DianboListTJCell_LAND>(table, DianboListTJCell_LAND::kNibName,
                                               &DianboListViewController::tjlistCellBtnClicked);
    else if (type == 2)
        cell = makeCell<DianboListTJCell_PORT>(table, DianboListTJCell_PORT::kNibName,
                                               &DianboListViewController::tjlistCellBtnClicked);
    if (!cell)
        return nullptr;
    // The cell gets the whole section and the index of its left item, and takes the right one from
    // the next index.
    cell->setDataForTJSection(2 * ip.row, fnd::itemAt(allTjDataArr, ip.section), isTableViewScrolling, "");
    // tjlistCellBtnClicked reads the section back from this title. It is set on every pass because
    // a reused cell may have come from another section.
    cell->bgBtn1->setTitle(std::to_string(ip.section), ui::StateDisabled);
    cell->bgBtn2->setTitle(std::to_string(ip.section), ui::StateDisabled);
    return cell;
}

std::shared_ptr<ui::TableViewCell> DianboListViewController::listCell(ui::TableView& table, const ui::IndexPath& ip)
{
    // Without a tab the mode is 0, the landscape layout, as in the height methods.
    int mode = _model ? _model->showMode : 0;
    if (!isListItemSection(ip.section)) {
        if (!recomModel)
            return nullptr;
        std::shared_ptr<DianboListRecomCell> cell;
        if (mode == 1)
            cell = makeCell<DianboListRecomCell_PORT>(table, DianboListRecomCell_PORT::kNibName,
                                                      &DianboListViewController::recomCellBtnClicked);
        else
            cell = makeCell<DianboListRecomCell_LAND>(table, DianboListRecomCell_LAND::kNibName,
                                                      &DianboListViewController::recomCellBtnClicked);
        if (cell)
            cell->setData(0, *recomModel, isTableViewScrolling);
        return cell;
    }
    std::shared_ptr<DianboListCell> cell;
    if (mode == 1)
        cell = makeCell<DianboListCell_PORT>(table, DianboListCell_PORT::kNibName,
                                             &DianboListViewController::listCellBtnClicked);
    else
        cell = makeCell<DianboListCell_LAND>(table, DianboListCell_LAND::kNibName,
                                             &DianboListViewController::listCellBtnClicked);
    if (!cell)
        return nullptr;
    // The tab's adId goes to the cells only while viewStatus is 0; in the other states, or when
    // the tab has none, they get an empty one.
    std::string adId = viewStatus == 0 && _model && _model->adId ? *_model->adId : "";
    cell->setData(2 * ip.row, dataArray, curShowType, isTableViewScrolling, adId);
    return cell;
}

// --- Scrolling

void DianboListViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView)
{
    lastOffsetY = scrollView.contentOffset().y;
}

void DianboListViewController::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate)
{
    // Cleared before the reload, because the cells are handed this flag while they are filled. If
    // a deceleration follows, the filter button stays as it is here and
    // scrollViewDidEndDecelerating reloads once more.
    isTableViewScrolling = false;
    // Without a deceleration no end of it would give the touches back.
    if (!willDecelerate && m_shaixunBtn) {
        m_shaixunBtn->setUserInteractionEnabled(true);
        m_scrollTookFilter = false;
    }
    dataTableView()->reloadData();
}

// The filter button takes no touches while the table coasts; scrollViewDidEndDecelerating gives
// them back.
void DianboListViewController::scrollViewWillBeginDecelerating(ui::ScrollView&)
{
    if (m_shaixunBtn)
        m_shaixunBtn->setUserInteractionEnabled(false);
}

void DianboListViewController::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    // The flag is cleared first so that the reload fills the visible cells as for a table at rest.
    isTableViewScrolling = false;
    m_scrollTookFilter = false;
    if (m_shaixunBtn)
        m_shaixunBtn->setUserInteractionEnabled(true);
    dataTableView()->reloadData();
}
